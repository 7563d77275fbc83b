// The saved state record (the three values, the flags and the program name, version-tagged) through a host's
// stream.
#pragma once

#include "core/saved_state.h"
#include "vst3/abi/base.h"

namespace keyhold::vst3 {

// Reads one record from the stream's position; false, with *state untouched, for a missing stream or
// anything that is not a complete record this build reads. [UI thread]
bool readSavedState(IBStream* stream, SavedState* state);
// Writes the record; false when the stream is missing or refuses part of it. [UI thread]
bool writeSavedState(IBStream* stream, const SavedState& state);

} // namespace keyhold::vst3
