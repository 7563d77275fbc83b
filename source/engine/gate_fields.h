// The effect's fields that the gate engine works on, gathered for one call. The effect owns every one of
// them; the engine keeps no state of its own between calls.
#pragma once

#include "engine/midi_event.h"
#include "engine/note_voice.h"

#include <atomic>
#include <cstdint>

namespace keyhold {

// One bit per MIDI note whose voice sounds (velocity not 0), kept in step with the voices by the engine, so
// that finding the sounding voices costs no scan of all 128.
struct SoundingNotes {
    std::uint64_t bits[2] = {0, 0};

    bool any() const { return (bits[0] | bits[1]) != 0; }
    void set(int note, bool sounding) {
        const std::uint64_t bit = std::uint64_t{1} << (note & 63);
        bits[note >> 6] = sounding ? bits[note >> 6] | bit : bits[note >> 6] & ~bit;
    }
};

struct GateFields {
    NoteVoice* voices;           // kNumVoices, indexed by MIDI note number
    MidiEventEntry* events;      // kMaxEvents entries, 0..numEvents-1 valid and sorted by offset
    MidiEventEntry* sortScratch; // kMaxEvents entries, touched only while sorting
    float* scratchLeft;          // kMaxScratchFrames samples each: input copies when processing in place
    float* scratchRight;
    std::int32_t& numEvents;
    std::int32_t& floorFadeState;
    std::int32_t& floorFadeCounter;
    SoundingNotes& soundingNotes; // changed only by the engine's functions, with the voices
    // Written by host threads while the audio thread renders: one relaxed load each where they are used.
    const std::atomic<float>& slope;
    const std::atomic<float>& velocityInfluence;
    const std::atomic<float>& floorGain;
};

// Voices silent with nothing pending, event list empty, floor fade at its start; the parameters, the
// contents of the event storage and the scratch buffers are left alone.
// [any thread, never while a block is processed]
void resetGate(GateFields& gate);

} // namespace keyhold
