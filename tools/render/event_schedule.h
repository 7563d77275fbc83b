// A MIDI file's channel messages as the renderer sends them: at sample positions, in time order.
#pragma once

#include "render/block_render.h"
#include "render/midi_file.h"

#include <cstdint>
#include <vector>

namespace keyhold::render {

// Every channel message at the sample given by TickClock; events at one sample keep the file's merged order.
std::vector<TimedMidi> scheduleEvents(const SmfSequence& sequence, std::uint32_t sampleRate);

} // namespace keyhold::render
