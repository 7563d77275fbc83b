// Everything the gate engine works on, in one aggregate: the voices, the block's event list, the floor
// fade, the scratch copies of the input, and the three values it reads from the parameters. Its owner
// allocates the buffers once; the engine keeps no state of its own between calls.
#pragma once

#include "engine/event_list.h"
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

struct GateState {
    NoteVoice* voices = nullptr;  // kNumVoices, indexed by MIDI note number
    EventList events;             // sorted by offset while a block is rendered
    float* scratchLeft = nullptr; // kMaxScratchFrames samples each: input copies when processing in place
    float* scratchRight = nullptr;
    // kNumVoices: the voices as a block began, for the rare block that is walked more than once (outputs
    // that overlap the inputs further on).
    NoteVoice* savedVoices = nullptr;
    std::int32_t floorFadeState = 0;
    std::int32_t floorFadeCounter = 0;
    SoundingNotes soundingNotes; // in step with the voices: changed only by the member functions below
    // The block that repeats while nothing changes: no event, the buffers and length of a block that found
    // them apart from each other, and sustained notes only with the floor off beneath them, or the open floor
    // alone. Such a block is its input times fixed levels and changes nothing of the gate, so once one has
    // been rendered, every block after it that matches is one comparison and the loops. Any other render and
    // every reset forget it. Audio thread only.
    struct SteadyBlock {
        static constexpr std::uint64_t kNone = ~std::uint64_t{0}; // matches no length a host can pass

        const float* in0 = nullptr;
        const float* in1 = nullptr;
        const float* out0 = nullptr;
        const float* out1 = nullptr;
        std::uint64_t frames = kNone; // the length, zero-extended
        // heldLevel, or the floor's gain, which a host thread may change between any two blocks.
        const std::atomic<float>* level = nullptr;
        std::atomic<float> heldLevel{0.0f}; // the sustained note's level
        // Two or more sustained notes are noted apart, in voicesFrames (frames is then kNone), so that the
        // test of the usual block stays one comparison: their levels in note order, and whether every one is
        // exactly 1.0.
        std::uint64_t voicesFrames = kNone;
        std::int32_t numVoices = 0;
        int allUnit = 0;
        float levels[kNumVoices] = {};
    } steady;
    // The last buffers and length processReplacing found apart from each other: a host passes the same
    // ones block after block, and the comparison is cheaper than the test. Audio thread only.
    struct ApartBuffers {
        const float* in0 = nullptr;
        const float* in1 = nullptr;
        const float* out0 = nullptr;
        const float* out1 = nullptr;
        std::int32_t frames = 0;
    } lastApart;
    // Written by host threads while the audio thread renders: one relaxed load each where they are used.
    std::atomic<float> rampSeconds{0.0f}; // attack and release time of every new ramp
    std::atomic<float> velocityInfluence{0.0f};
    std::atomic<float> floorGain{0.0f}; // linear gain of the floor signal

    // Applies one event to the voices at the given rate, with the current ramp time and velocity influence,
    // and brings the sounding set up to date. [audio thread]
    void applyEvent(const MidiEventEntry& entry, float sampleRate);
    // A sounding voice's release has ended: from the next stretch on it is skipped. [audio thread]
    void voiceFellSilent(int note) { soundingNotes.set(note, false); }
    // [audio thread, or any thread between blocks]
    void forgetSteadyBlock() {
        steady.frames = SteadyBlock::kNone;
        steady.voicesFrames = SteadyBlock::kNone;
    }
};

static_assert(std::atomic<float>::is_always_lock_free);

// Voices silent with nothing pending, event list empty, floor fade at its start; the parameters, the
// contents of the event storage and the scratch buffers are left alone.
// [any thread, never while a block is processed]
void resetGate(GateState& gate);

} // namespace keyhold
