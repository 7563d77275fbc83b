// The bundle's ports, and how its three control ports relate to the parameter table: a control port holds
// what the readout shows (the ramp in milliseconds, the velocity influence, the floor in decibels), and the
// plug-in, its UI and its Turtle description all convert through these functions, so the three never
// disagree.
#pragma once

#include "core/parameters.h"

#include <cstdint>

namespace keyhold::lv2 {

enum PortIndex : std::uint32_t {
    kPortInputLeft = 0,
    kPortInputRight = 1,
    kPortOutputLeft = 2,
    kPortOutputRight = 3,
    kPortMidiInput = 4,
    kPortSlope = 5, // a control port per parameter, in parameter order
    kPortVelocityInfluence = 6,
    kPortFloor = 7,
    kPortGate = 8,    // output: 1 while a note's voice sounds, else 0
    kPortNoteOns = 9, // output: the note-ons taken, counted modulo kNoteOnPortModulus
    kNumPorts = 10,
};

// The note-on count wraps here, so that every count is a float exactly.
constexpr std::uint32_t kNoteOnPortModulus = 1u << 24;

constexpr std::uint32_t kFirstControlPort = kPortSlope;

// The floor port's lower end. A port needs a finite range, and the floor's own scale goes down to silence
// (-infinity dB): the lowest value of the port stands for silence, a floor of 0, and so does anything below
// it. Every floor above -120 dB is the value its decibels name.
constexpr double kFloorSilentDecibels = -120.0;

struct ControlPortRange {
    float minimum;
    float maximum;
    float defaultValue; // maps back to the parameter's initial value exactly
};

// The port of parameter `index` (0..2) and the parameter of a port; -1 for a port that is not a control.
constexpr std::uint32_t controlPortForParameter(std::int32_t index) {
    return kFirstControlPort + static_cast<std::uint32_t>(index);
}
constexpr std::int32_t parameterForControlPort(std::uint32_t port) {
    return port >= kFirstControlPort && port < kFirstControlPort + kNumParams
               ? static_cast<std::int32_t>(port - kFirstControlPort)
               : -1;
}

// The port's range for parameter `index` (0..2). [any thread]
ControlPortRange controlPortRange(std::int32_t index);

// The normalised value the engine uses for a port value: the value is first clamped to the port's range (a
// NaN counts as the minimum), then converted through the table: slope from milliseconds, the influence as
// it is, the floor from decibels with the silent end at 0. [any thread]
float parameterForPortValue(std::int32_t index, float portValue);

// The port value that shows a normalised value: milliseconds, the influence, or decibels (the silent end
// for a floor at or below it). [any thread]
float portValueForParameter(std::int32_t index, float value);

} // namespace keyhold::lv2
