// The gate renderer: walks a block from event to event, mixing the sounding voices and the floor, and
// applies each event at its sample.
#pragma once

#include "engine/gate_state.h"
#include "engine/mix_kernels.h"

#include <atomic>
#include <cstdint>

namespace keyhold {

// The host's process: adds the block's result to what out0 and out1 hold. Any block length; offsets are
// taken as lying in 0..sampleFrames, and a negative length as 0. Empties the event list. [audio thread]
void renderBlock(GateState& gate, float hostSampleRate, const float* in0, const float* in1, float* out0,
                 float* out1, std::int32_t sampleFrames);

// The host's processReplacing: overwrites out0 and out1 with the block's result. The outputs may be the
// input buffers; blocks longer than kMaxScratchFrames give what one long block gives. [audio thread]
void renderBlockReplacing(GateState& gate, float hostSampleRate, const float* in0, const float* in1,
                          float* out0, float* out1, std::int32_t sampleFrames);

// The steady block (GateState::steady) as renderBlockReplacing would render it, when this is one: then it
// returns true, having changed nothing of the gate. Otherwise false, and nothing is done. [audio thread]
inline bool renderSteadyBlock(GateState& gate, const float* in0, const float* in1, float* out0, float* out1,
                              std::int32_t sampleFrames) {
    const GateState::SteadyBlock& steady = gate.steady;
    const auto differ = [](const void* a, const void* b) {
        return reinterpret_cast<std::uintptr_t>(a) ^ reinterpret_cast<std::uintptr_t>(b);
    };
    // One test of all the fields at once: the usual block passes every one of them.
    const std::uint64_t differs = differ(in0, steady.in0) | differ(in1, steady.in1) |
                                  differ(out0, steady.out0) | differ(out1, steady.out1) |
                                  (std::uint64_t{static_cast<std::uint32_t>(sampleFrames)} ^ steady.frames) |
                                  static_cast<std::uint32_t>(gate.events.count);
    if (differs != 0) {
        return false;
    }
    replaceHeldRun(in0, in1, out0, out1, sampleFrames, steady.level->load(std::memory_order_relaxed));
    return true;
}

// renderSteadyBlock for the steady block of several notes, which that one leaves alone. [audio thread]
bool renderSteadyVoices(GateState& gate, const float* in0, const float* in1, float* out0, float* out1,
                        std::int32_t sampleFrames);

} // namespace keyhold
