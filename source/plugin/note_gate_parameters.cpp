// The three parameters: storage, and the names, labels and value texts the host shows.
#include "plugin/note_gate_effect.h"

#include "engine/parameter_values.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace keyhold {

namespace {

struct ParameterText {
    const char* name;
    const char* label;
};

constexpr ParameterText kParameterTexts[kNumParams] = {
    {"slope", "ms"},
    {"velocity", "influence"},
    {"floor", "dB"},
};

// The longest text these calls write is the label "influence", so every host gives at least this much room;
// value texts of out-of-range values are cut to it.
constexpr std::size_t kValueTextSize = 10;

bool isParameter(VstInt32 index) {
    return index >= 0 && index < kNumParams;
}

} // namespace

void NoteGateEffect::setParameter(VstInt32 index, float value) {
    switch (index) {
    case kSlope:
        slope.store(value, std::memory_order_relaxed);
        break;
    case kVelocityInfluence:
        velocityInfluence.store(value, std::memory_order_relaxed);
        break;
    case kFloor: {
        floor.store(value, std::memory_order_relaxed);
        floorGain.store(floorGainForFloor(value), std::memory_order_relaxed);
        break;
    }
    default:
        break;
    }
}

float NoteGateEffect::getParameter(VstInt32 index) {
    switch (index) {
    case kVelocityInfluence:
        return velocityInfluence.load(std::memory_order_relaxed);
    case kFloor:
        return floor.load(std::memory_order_relaxed);
    default:
        return slope.load(std::memory_order_relaxed);
    }
}

void NoteGateEffect::getParameterName(VstInt32 index, char* text) {
    if (isParameter(index)) {
        std::strcpy(text, kParameterTexts[index].name);
    }
}

void NoteGateEffect::getParameterLabel(VstInt32 index, char* label) {
    if (isParameter(index)) {
        std::strcpy(label, kParameterTexts[index].label);
    }
}

void NoteGateEffect::getParameterDisplay(VstInt32 index, char* text) {
    switch (index) {
    case kSlope: {
        const double ramp = slope.load(std::memory_order_relaxed);
        std::snprintf(text, kValueTextSize, "%.3f", ramp * ramp * 3000.0);
        break;
    }
    case kVelocityInfluence:
        std::snprintf(text, kValueTextSize, "%.3f",
                      static_cast<double>(velocityInfluence.load(std::memory_order_relaxed)));
        break;
    case kFloor: {
        const float gain = floorGain.load(std::memory_order_relaxed);
        if (gain > 0.0f) {
            std::snprintf(text, kValueTextSize, "%.1f", 20.0 * std::log10(static_cast<double>(gain)));
        } else {
            std::strcpy(text, "-oo");
        }
        break;
    }
    default:
        break;
    }
}

} // namespace keyhold
