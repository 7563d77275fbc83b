// The one table of the effect's three parameters, read by every plug-in format, the editor, the render tool
// and the tests: names, units, ranges, initial and default values, the conversions to what the engine uses
// and to the units a user reads, the value texts a host shows and the readouts' texts. Each row carries its
// own conversions and texts, so nothing outside the table picks them by index.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keyhold {

enum ParameterIndex : std::int32_t {
    kSlope = 0,
    kVelocityInfluence = 1,
    kFloor = 2,
    kNumParams = 3,
};

// Room every host gives for a name, label or value text; value texts of out-of-range values are cut to it.
constexpr std::size_t kHostTextSize = 10;
// The buffer a readout passes in; every readout text stays far below it (under 100 bytes).
constexpr std::size_t kDisplayTextSize = 256;

struct ParameterInfo {
    ParameterIndex index;
    const char* name;    // the host's name, e.g. "slope"
    const char* label;   // the host's unit label, e.g. "ms"
    const char* symbol;  // a stable identifier for formats that key parameters by text, e.g. "slope"
    float minimum;       // of the normalised value every format stores: 0
    float maximum;       // 1
    float initial;       // the value a new instance starts with
    float editorDefault; // the value the editor's Ctrl+click restores
    // The unit in the words of the LV2 units vocabulary ("ms", "db"), or null for a plain number.
    const char* unit;
    // What the parameter does, in one sentence for a host's tooltip.
    const char* description;
    // Where the scale goes down to silence (the floor), the text silence is written as ("-oo"); null where
    // it does not.
    const char* silentText;
    // The value in the label's units (ms, a plain number, dB; -infinity for silence). [any thread]
    double (*toUnits)(float value);
    // A user's value in those units back to the normalised value, not clamped; a time below 0 is 0.
    // [any thread]
    float (*fromUnits)(double units);
    // What the engine reads: the ramp in seconds, the influence, the floor's gain. [any thread]
    float (*engineValue)(float value);
    // The host's value text, at most kHostTextSize bytes with the terminator. [any thread]
    void (*hostText)(float value, char* text);
    // The readout's text, at most kDisplayTextSize bytes with the terminator, e.g. "1,080.0  ms", "25.0 %",
    // "-18.1  dB". [any thread]
    void (*readoutText)(float value, char* text);
};

// Indexed by ParameterIndex.
extern const ParameterInfo kParameters[kNumParams];

// True for 0, 1 and 2.
constexpr bool isParameterIndex(std::int32_t index) {
    return index >= 0 && index < kNumParams;
}

// Writes the host's value text of `value` for parameter `index` ("3.000", "0.000", "-18.1", "-oo") into
// `text` (at least kHostTextSize bytes); writes nothing for an index out of range. [any thread]
void formatHostValue(std::int32_t index, float value, char* text);

// Reads a value text typed by a user back into a normalised value (the inverse of formatHostValue, in the
// units of the label: ms, a plain number, dB or "-oo"/"-inf"); false, and *value untouched, when the text is
// not a number. The result is clamped to 0..1. [any thread]
bool parseHostValue(std::int32_t index, const char* text, float* value);

// The longest ramp, at slope 1.
constexpr double kMaxRampMilliseconds = 3000.0;

// The slope taper: ramp milliseconds = slope * slope * kMaxRampMilliseconds, in double precision.
double rampMillisecondsForSlope(float slope);
// Its inverse for a user's milliseconds (0..kMaxRampMilliseconds): the square root of
// ms / kMaxRampMilliseconds, rounded once to a float.
float slopeForRampMilliseconds(double milliseconds);
// The ramp time the engine uses for both the attack and the release, in seconds, rounded to a float.
float rampSecondsForSlope(float slope);

// The floor's gain: the value cubed, in double precision, rounded once to a float.
float floorGainForFloor(float floor);
// The floor in decibels, 60 * log10(floor); -infinity for a floor not above 0.
double floorDecibelsForFloor(float floor);
// Its inverse for a user's decibels: 10^(dB / 60), rounded once to a float; 0 for -infinity.
float floorForDecibels(double decibels);

} // namespace keyhold
