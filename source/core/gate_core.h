// The plug-in core every format adapter drives: the gate engine with all of its state, the three parameters
// (shared with host threads as atomics), the program name, and the seam through which parameter changes reach
// an editor. It knows no plug-in interface and no toolkit. An adapter translates its format's calls into
// these and nothing more.
#pragma once

#include "core/parameters.h"
#include "engine/gate_renderer.h"
#include "engine/gate_state.h"

#include <atomic>
#include <cstdint>

namespace keyhold {

// Told of every parameter stored through GateCore::setParameter, after the store. [any thread]
class ParameterObserver {
public:
    virtual ~ParameterObserver() = default;
    virtual void parameterChanged(std::int32_t index, float value) = 0;
};

constexpr int kProgramNameSize = 32; // 31 characters and the terminator

class GateCore {
public:
    // Allocates every buffer the instance will use and ends suspended, with the initial parameter values.
    GateCore();
    ~GateCore();
    GateCore(const GateCore&) = delete;
    GateCore& operator=(const GateCore&) = delete;

    // False when a buffer could not be allocated; such a core is never handed to a host.
    bool isReady() const;

    // Stores the value as given (no clamping); the slope is stored before its ramp time and the floor before
    // its gain. Any other index changes nothing. Then tells the observer, whatever the index. [any thread]
    void setParameter(std::int32_t index, float value);
    // The stored value: 1 the velocity influence, 2 the floor, any other index the slope. [any thread]
    float getParameter(std::int32_t index) const;
    // Null removes it. [UI thread, while no other thread sets a parameter]
    void setParameterObserver(ParameterObserver* observer);

    // The rate time is counted at; a rate not above 0 counts as 44100. [UI thread, while suspended]
    void setSampleRate(float sampleRate);
    float sampleRate() const;

    // One raw MIDI message for the coming block, at `offset` samples into it: kept if it drives the gate and
    // the list has room, dropped without a word otherwise. [audio thread]
    void addMidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t offset);
    // Orders the messages added since the last block by offset (stable). Call once after the intake, before
    // the block is rendered. [audio thread]
    void sortEvents();

    // Adds the gated input to out0 and out1 (the host's `process`). Empties the event list. [audio thread]
    void renderAdding(const float* in0, const float* in1, float* out0, float* out1, std::int32_t frames);
    // Overwrites out0 and out1 with the gated input; outputs may alias the inputs in any way. Empties the
    // event list. [audio thread]
    void renderReplacing(const float* in0, const float* in1, float* out0, float* out1, std::int32_t frames) {
        renderBlockReplacing(gate, rate.load(std::memory_order_relaxed), in0, in1, out0, out1, frames);
    }

    // Silences every voice, drops pending events, restarts the floor fade; the parameters stay. [any thread,
    // never during a render]
    void suspend();

    // [UI thread] The name is cut to kProgramNameSize - 1 bytes.
    void setProgramName(const char* name);
    const char* programName() const;

private:
    friend struct GateCoreAccess; // lets tests look at the engine's state

    GateState gate; // holds the ramp time, velocity influence and floor gain the engine reads
    std::atomic<float> values[kNumParams]; // as stored, by ParameterIndex
    std::atomic<float> rate{44100.0f};
    std::atomic<ParameterObserver*> observer{nullptr};
    char name[kProgramNameSize] = {};
};

} // namespace keyhold
