// The plug-in's parameters in the user's units, and their normalised values.
#pragma once

namespace keyhold::render {

constexpr int kSlopeIndex = 0;
constexpr int kVelocityInfluenceIndex = 1;
constexpr int kFloorIndex = 2;

constexpr double kMaxSlopeMs = 3000.0;

// Slope follows a square law: ms = value^2 x 3000.
float slopeFromMs(double ms);
// The floor's gain is value^3: dB = 60 log10(value); minus infinity gives 0.
float floorFromDb(double db);

} // namespace keyhold::render
