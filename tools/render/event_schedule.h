// A MIDI file's channel messages as the renderer sends them: at sample positions, in time order.
#pragma once

#include "render/block_render.h"
#include "render/midi_file.h"

#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

namespace keyhold::render {

// Every channel message at the sample given by TickClock; events at one sample keep the file's merged order.
std::vector<TimedMidi> scheduleEvents(const SmfSequence& sequence, std::uint32_t sampleRate);

// Which of a file's channel messages reach the plug-in.
struct MidiFilter {
    std::uint16_t channels = 0xFFFF; // bit n: MIDI channel n + 1
    std::vector<int> tracks;         // track numbers from 1 in file order; empty: every track
    std::bitset<128> notes = std::bitset<128>().set(); // note messages (on, off, key pressure) of other
                                                       // note numbers are left out
    // Overlapping notes become one key: see mergeNotes.
    bool mergeNotes = false;

    bool passes(const SmfEvent& event) const;
};

// The part as one key, over every channel: the key opens (a note-on) when a note starts while none is held
// and closes (a note-off) when the last held note ends, so at most one voice ever sounds. A note that starts
// on the sample where the last one ends keeps the key open. The key takes the velocity of the note that opens
// it, the loudest when several start on that sample, and keeps it until it closes: the plug-in fixes a
// voice's level at its note-on, and a new level would need a new note-on, which starts the attack again.
// Every key is the first note's number on the first note's channel, so that a key opening while the last
// one still releases continues that voice's ramp. All notes off (controller 123) silences the key as it
// silences every note; the other messages have no effect on the gate and are left out. `events` must be in
// time order, as scheduleSmf gives them.
std::vector<TimedMidi> mergeNotes(const std::vector<TimedMidi>& events);

struct MidiSchedule {
    std::vector<TimedMidi> events;     // inside the audio, sorted as scheduleEvents sorts them
    std::int64_t droppedAtEnd = 0;     // passed the filter but fall at or after the end of the audio
    std::int64_t notesInside = 0;      // note-ons with a velocity among `events`
    std::int64_t firstNoteSample = -1; // of any note-on that passed the filter, -1 if none did
};

// Two walks over the file: the tempo map first, then the channel messages, of which only those inside the
// audio (before endSample) are kept, so memory follows the render rather than the file's size.
MidiSchedule scheduleSmf(std::span<const std::uint8_t> bytes, std::uint32_t sampleRate,
                         std::int64_t endSample, const MidiFilter& filter);

} // namespace keyhold::render
