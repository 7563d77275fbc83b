#include "engine/testing/standalone_gate.h"

#include "engine/event_list.h"
#include "engine/gate_constants.h"
#include "engine/gate_renderer.h"
#include "engine/parameter_values.h"

namespace keyhold::testing {

StandaloneGate::StandaloneGate()
    : slope(initialSlope()), voices(new NoteVoice[kNumVoices]()), events(new MidiEventEntry[kMaxEvents]()),
      sortScratch(new MidiEventEntry[kMaxEvents]()), scratchLeft(new float[kMaxScratchFrames]()),
      scratchRight(new float[kMaxScratchFrames]()) {
    suspend();
}

GateFields StandaloneGate::fields() {
    return GateFields{voices.get(),       events.get(), sortScratch.get(), scratchLeft.get(),
                      scratchRight.get(), numEvents,    floorFadeState,    floorFadeCounter,
                      soundingNotes,      slope,        velocityInfluence, floorGain};
}

void StandaloneGate::setParameter(int index, float value) {
    if (index == 0) {
        slope.store(value, std::memory_order_relaxed);
    } else if (index == 1) {
        velocityInfluence.store(value, std::memory_order_relaxed);
    } else if (index == 2) {
        floor.store(value, std::memory_order_relaxed);
        floorGain.store(floorGainForFloor(value), std::memory_order_relaxed);
    }
}

void StandaloneGate::suspend() {
    GateFields gate = fields();
    resetGate(gate);
}

std::int32_t StandaloneGate::processEvents(const MidiMessage* messages, int count) {
    for (int i = 0; i < count; ++i) {
        appendMidiMessage(events.get(), numEvents, messages[i].status, messages[i].data1, messages[i].data2,
                          messages[i].deltaFrames);
    }
    sortEventList(events.get(), numEvents, sortScratch.get());
    return 1;
}

void StandaloneGate::process(const float* in0, const float* in1, float* out0, float* out1,
                             std::int32_t sampleFrames) {
    GateFields gate = fields();
    renderBlock(gate, sampleRate, in0, in1, out0, out1, sampleFrames);
}

void StandaloneGate::processReplacing(const float* in0, const float* in1, float* out0, float* out1,
                                      std::int32_t sampleFrames) {
    GateFields gate = fields();
    renderBlockReplacing(gate, sampleRate, in0, in1, out0, out1, sampleFrames);
}

} // namespace keyhold::testing
