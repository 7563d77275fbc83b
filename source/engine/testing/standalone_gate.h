// Owns every field the gate engine works on, as the effect does, so the engine can be driven without the
// plug-in around it.
#pragma once

#include "engine/gate_fields.h"
#include "engine/testing/midi_message.h"

#include <atomic>
#include <memory>

namespace keyhold::testing {

class StandaloneGate {
public:
    StandaloneGate();

    void setParameter(int index, float value);
    void suspend();
    std::int32_t processEvents(const MidiMessage* messages, int count);
    void process(const float* in0, const float* in1, float* out0, float* out1, std::int32_t sampleFrames);
    void processReplacing(const float* in0, const float* in1, float* out0, float* out1,
                          std::int32_t sampleFrames);

    GateFields fields();

    float sampleRate = 44100.0f;
    std::atomic<float> slope;
    std::atomic<float> velocityInfluence{0.0f};
    std::atomic<float> floor{0.0f};
    std::atomic<float> floorGain{0.0f};
    std::int32_t floorFadeState = 0;
    std::int32_t floorFadeCounter = 0;
    SoundingNotes soundingNotes;
    std::unique_ptr<NoteVoice[]> voices;
    std::unique_ptr<MidiEventEntry[]> events;
    std::unique_ptr<MidiEventEntry[]> sortScratch;
    std::unique_ptr<float[]> scratchLeft;
    std::unique_ptr<float[]> scratchRight;
    std::int32_t numEvents = 0;
};

} // namespace keyhold::testing
