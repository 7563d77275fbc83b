// The block's MIDI event list: intake of raw MIDI messages and the stable sort by sample offset.
#pragma once

#include "engine/midi_event.h"

#include <cstdint>

namespace keyhold {

// Appends one MIDI message delivered for the coming block, if it drives the gate (note-on, note-off, pitch
// bend, controller 123) and the list has room; anything else, and everything once kMaxEvents entries are
// held, is dropped without a word. [audio thread]
void appendMidiMessage(MidiEventEntry* events, std::int32_t& numEvents, std::uint8_t status,
                       std::uint8_t data1, std::uint8_t data2, std::int32_t deltaFrames);

// Sorts entries 0..numEvents-1 by offset, ascending, equal offsets in arrival order. One pass of comparisons
// when the list is already sorted, O(n log n) at worst; scratch holds numEvents entries. [audio thread]
void sortEventList(MidiEventEntry* events, std::int32_t numEvents, MidiEventEntry* scratch);

// The MIDI events of the coming block: taken in as the host delivers them, put in order of offset once the
// intake is over, and emptied when the block has been rendered. Its owner allocates both buffers.
struct EventList {
    MidiEventEntry* entries = nullptr;     // kMaxEvents; 0..count-1 hold the events
    MidiEventEntry* sortScratch = nullptr; // kMaxEvents, touched only while sorting
    std::int32_t count = 0;

    // [audio thread]
    void add(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t offset) {
        appendMidiMessage(entries, count, status, data1, data2, offset);
    }
    // A note-on (velocity 1..127) or note-off (velocity 0) of note 0..127 on channel 0..15, as add would
    // keep the MIDI message, without decoding one. [audio thread]
    void addNote(std::int32_t note, std::int32_t velocity, std::int32_t channel, std::int32_t offset) {
        if (count < kMaxEvents) {
            entries[count++] = {kEventNote, note, velocity, offset, channel};
        }
    }
    // [audio thread]
    void sort() {
        if (count > 1) { // most blocks bring no event or one: no call at all
            sortEventList(entries, count, sortScratch);
        }
    }
    // Drops every event; the storage keeps its contents. [audio thread, or any thread between blocks]
    void clear() { count = 0; }
};

} // namespace keyhold
