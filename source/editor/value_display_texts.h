// The texts the editor's readouts show for the three parameters. Each function has the shape of a readout's
// string-convert callback: it writes a NUL-terminated text of at most kDisplayTextSize bytes into `text`.
#pragma once

#include <cstddef>

namespace keyhold {

// The buffer a readout passes in; every text written here stays far below it (under 100 bytes).
constexpr std::size_t kDisplayTextSize = 256;

// Ramp time in milliseconds with a thousands separator, e.g. "1,080.0  ms".
// At 2^31 ms and beyond the same form goes on: the thousands are written in full from the exact decimal of
// the rounded time (at most 78 digits, for the largest float), so the text stays under 100 bytes. A time that
// is not finite (only a value that is itself infinite or not a number) is written as "inf  ms" or "nan  ms".
// [any thread]
void slopeDisplayConvert(float value, char* text);

// Percentage with one decimal, e.g. "25.0 %". [any thread]
void velocityInfluenceDisplayConvert(float value, char* text);

// Floor level in decibels, e.g. "-18.1  dB"; "-oo  dB" for a value that is not above zero. [any thread]
void floorDisplayConvert(float value, char* text);

} // namespace keyhold
