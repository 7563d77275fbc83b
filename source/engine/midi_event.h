// One MIDI event of a block as the gate keeps it.
#pragma once

#include <cstdint>

namespace keyhold {

enum MidiEventKind : std::int32_t {
    kEventNote = 0,        // note-on, or note-off when data2 is 0
    kEventPitchBend = 1,   // splits the block, changes no voice
    kEventAllNotesOff = 2, // controller 123
};

struct MidiEventEntry {
    std::int32_t kind;
    std::int32_t data1;
    std::int32_t data2;
    std::int32_t offset;
    std::int32_t channel;
};

constexpr std::int32_t kMaxEvents = 30000;

} // namespace keyhold
