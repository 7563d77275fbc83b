// The per-channel inner loops of the renderer. Each adds one contribution, (input * level) * gain, to a run
// of output samples, with the products and the sum in double precision and one rounding to float per stored
// sample. In the Replace form the previous output is taken as 0.0 and not read: it is the first contribution
// to samples that processReplacing would have cleared.
#pragma once

#include <cstdint>

namespace keyhold {

enum class MixMode { Add, Replace };

// gain 1.0
void mixHeld(MixMode mode, float* out, const float* in, std::int32_t count, float level);
// A constant gain.
void mixConstant(MixMode mode, float* out, const float* in, std::int32_t count, float level, double gain);
// gain = (firstStep + direction * i) * step for sample i: a linear ramp counted in whole steps.
void mixRamp(MixMode mode, float* out, const float* in, std::int32_t count, float level,
             std::int32_t firstStep, std::int32_t direction, float step);

} // namespace keyhold
