#include "core/gate_core.h"

#include "engine/gate_constants.h"
#include "engine/gate_renderer.h"

#include <cstring>
#include <new>

namespace keyhold {

namespace {

constexpr const char* kInitialProgramName = "push the button";

// Where the engine reads each parameter, in the form the table's engineValue gives.
std::atomic<float> GateState::*const kEngineField[kNumParams] = {
    &GateState::rampSeconds,
    &GateState::velocityInfluence,
    &GateState::floorGain,
};

} // namespace

GateCore::GateCore() {
    gate.voices = new (std::nothrow) NoteVoice[kNumVoices]();
    gate.events.entries = new (std::nothrow) MidiEventEntry[kMaxEvents];
    gate.events.sortScratch = new (std::nothrow) MidiEventEntry[kMaxEvents];
    gate.scratchLeft = new (std::nothrow) float[kMaxScratchFrames];
    gate.scratchRight = new (std::nothrow) float[kMaxScratchFrames];
    gate.savedVoices = new (std::nothrow) NoteVoice[kNumVoices]();
    std::strcpy(name, kInitialProgramName);

    for (const ParameterInfo& info : kParameters) {
        values[info.index].store(info.initial, std::memory_order_relaxed);
        (gate.*kEngineField[info.index]).store(info.engineValue(info.initial), std::memory_order_relaxed);
    }

    suspend();
}

GateCore::~GateCore() {
    delete[] gate.voices;
    delete[] gate.events.entries;
    delete[] gate.events.sortScratch;
    delete[] gate.scratchLeft;
    delete[] gate.scratchRight;
    delete[] gate.savedVoices;
}

bool GateCore::isReady() const {
    return gate.voices != nullptr && gate.events.entries != nullptr && gate.events.sortScratch != nullptr &&
           gate.scratchLeft != nullptr && gate.scratchRight != nullptr && gate.savedVoices != nullptr;
}

void GateCore::setParameter(std::int32_t index, float value) {
    if (isParameterIndex(index)) {
        values[index].store(value, std::memory_order_relaxed);
        (gate.*kEngineField[index]).store(kParameters[index].engineValue(value), std::memory_order_relaxed);
    }
    if (ParameterObserver* listener = observer.load(std::memory_order_acquire)) {
        listener->parameterChanged(index, value);
    }
}

float GateCore::getParameter(std::int32_t index) const {
    return values[isParameterIndex(index) ? index : kSlope].load(std::memory_order_relaxed);
}

void GateCore::setParameterObserver(ParameterObserver* newObserver) {
    observer.store(newObserver, std::memory_order_release);
}

void GateCore::setSampleRate(float sampleRate) {
    rate.store(sampleRate > 0.0f ? sampleRate : static_cast<float>(kFallbackSampleRate),
               std::memory_order_relaxed);
}

float GateCore::sampleRate() const {
    return rate.load(std::memory_order_relaxed);
}

void GateCore::addMidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                              std::int32_t offset) {
    gate.events.add(status, data1, data2, offset);
}

void GateCore::sortEvents() {
    gate.events.sort();
}

void GateCore::renderAdding(const float* in0, const float* in1, float* out0, float* out1,
                            std::int32_t frames) {
    renderBlock(gate, rate.load(std::memory_order_relaxed), in0, in1, out0, out1, frames);
}

void GateCore::suspend() {
    if (gate.voices == nullptr) {
        return; // a core whose buffers are missing is never handed to a host
    }
    resetGate(gate);
}

void GateCore::setProgramName(const char* newName) {
    // The text may be longer than the buffer: keep what fits.
    const std::size_t length = strnlen(newName, kProgramNameSize - 1);
    std::memmove(name, newName, length);
    name[length] = '\0';
}

const char* GateCore::programName() const {
    return name;
}

} // namespace keyhold
