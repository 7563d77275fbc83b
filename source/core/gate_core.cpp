#include "core/gate_core.h"

#include "engine/gate_constants.h"
#include "engine/gate_renderer.h"

#include <cstring>
#include <new>

namespace keyhold {

namespace {

constexpr const char* kInitialProgramName = "push the button";

} // namespace

GateCore::GateCore() : slope(kParameters[kSlope].initial), floor(kParameters[kFloor].initial) {
    gate.voices = new (std::nothrow) NoteVoice[kNumVoices]();
    gate.events.entries = new (std::nothrow) MidiEventEntry[kMaxEvents];
    gate.events.sortScratch = new (std::nothrow) MidiEventEntry[kMaxEvents];
    gate.scratchLeft = new (std::nothrow) float[kMaxScratchFrames];
    gate.scratchRight = new (std::nothrow) float[kMaxScratchFrames];
    gate.savedVoices = new (std::nothrow) NoteVoice[kNumVoices]();
    std::strcpy(name, kInitialProgramName);

    gate.velocityInfluence.store(kParameters[kVelocityInfluence].initial, std::memory_order_relaxed);
    gate.floorGain.store(floorGainForFloor(kParameters[kFloor].initial), std::memory_order_relaxed);
    gate.rampSeconds.store(rampSecondsForSlope(kParameters[kSlope].initial), std::memory_order_relaxed);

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
    switch (index) {
    case kSlope:
        slope.store(value, std::memory_order_relaxed);
        gate.rampSeconds.store(rampSecondsForSlope(value), std::memory_order_relaxed);
        break;
    case kVelocityInfluence:
        gate.velocityInfluence.store(value, std::memory_order_relaxed);
        break;
    case kFloor:
        floor.store(value, std::memory_order_relaxed);
        gate.floorGain.store(floorGainForFloor(value), std::memory_order_relaxed);
        break;
    default:
        break;
    }
    if (ParameterObserver* listener = observer.load(std::memory_order_acquire)) {
        listener->parameterChanged(index, value);
    }
}

float GateCore::getParameter(std::int32_t index) const {
    switch (index) {
    case kVelocityInfluence:
        return gate.velocityInfluence.load(std::memory_order_relaxed);
    case kFloor:
        return floor.load(std::memory_order_relaxed);
    default:
        return slope.load(std::memory_order_relaxed);
    }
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
    const std::int32_t held = gate.events.count;
    gate.events.add(status, data1, data2, offset);
    if (gate.events.count != held && (status & 0xF0) == 0x90 && data2 != 0) {
        ++noteOns;
    }
}

void GateCore::sortEvents() {
    gate.events.sort();
}

void GateCore::renderAdding(const float* in0, const float* in1, float* out0, float* out1,
                            std::int32_t frames) {
    renderBlock(gate, rate.load(std::memory_order_relaxed), in0, in1, out0, out1, frames);
    publishActivity();
}

void GateCore::suspend() {
    if (gate.voices == nullptr) {
        return; // a core whose buffers are missing is never handed to a host
    }
    resetGate(gate);
    publishActivity();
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
