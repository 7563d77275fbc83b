// The instance's saved state as formats with a state stream (VST3, CLAP) store it: a version-tagged record of
// the three parameter values, the flags and the program name, the same bytes on every platform.
#pragma once

#include "core/gate_core.h"

#include <cstddef>
#include <cstdint>

namespace keyhold {

// Version 2, which every build writes: "KHst", version, three little-endian IEEE floats, the flags word, the
// program name NUL-padded to kProgramNameSize, and the CRC-32 of every byte before it. A damaged record fails
// the check whatever was hit. Version 1 is the same without the flags and the check value; it is still read.
constexpr std::size_t kSavedStateHeaderSize = 8; // the tag and the version
constexpr std::size_t kSavedStateSize = kSavedStateHeaderSize + 4 * kNumParams + 4 + kProgramNameSize + 4;
constexpr std::size_t kSavedStateV1Size = kSavedStateHeaderSize + 4 * kNumParams + kProgramNameSize;
constexpr std::uint32_t kSavedStateVersion = 2;
// Bits of the flags word. The formats without a bypass of their own write 0 and ignore the bit.
constexpr std::uint32_t kStateFlagBypass = 1u << 0;

struct SavedState {
    float values[kNumParams];
    char programName[kProgramNameSize]; // NUL-terminated
    bool bypass = false;
};

// The core's current values and program name; bypass is false. [UI thread]
SavedState captureState(const GateCore& core);
// Writes exactly kSavedStateSize bytes of the current version. [any thread]
void encodeState(const SavedState& state, std::uint8_t* bytes);
// The size of the record whose first kSavedStateHeaderSize bytes are `header`, or 0 when the tag or the
// version is not one this build reads: a stream reader knows from the header how much more to take. [any
// thread]
std::size_t savedStateSize(const std::uint8_t* header);
// False for anything that is not one complete record of a version this build reads (wrong size, tag or
// version, a check value that does not match, flags this build does not know, a value outside 0..1 or not a
// number, a name without its terminator); *state is then untouched. [any thread]
bool decodeState(const std::uint8_t* bytes, std::size_t size, SavedState* state);
// Sets the three parameters (through setParameter, so observers hear of them) and the program name. [UI
// thread]
void applyState(GateCore& core, const SavedState& state);

// CRC-32 as zip and PNG compute it (reflected polynomial 0xEDB88320, initial and final XOR 0xFFFFFFFF).
// [any thread]
std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size);

} // namespace keyhold
