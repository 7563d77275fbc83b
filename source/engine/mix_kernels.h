// The inner loops of the renderer. Each adds one contribution, (input * level) * gain, to a run of samples of
// both channels, with the products and the sum in double precision and one rounding to float per stored
// sample. In the Replace form the previous output is taken as 0.0 and not read: it is the first contribution
// to samples that processReplacing would have cleared.
#pragma once

#include <cstdint>

namespace keyhold {

enum class MixMode { Add, Replace };

// The two channels, each positioned at the same sample. In Add mode an output may be the same buffer as an
// input; in Replace mode the outputs share memory with neither input nor each other.
struct StereoSpan {
    const float* in0;
    const float* in1;
    float* out0;
    float* out1;

    StereoSpan at(std::int32_t offset) const {
        return {in0 + offset, in1 + offset, out0 + offset, out1 + offset};
    }
};

// Each mixes samples from to from + count - 1 of the span.
// gain 1.0
void mixHeld(MixMode mode, const StereoSpan& span, std::int32_t from, std::int32_t count, float level);
// A constant gain.
void mixConstant(MixMode mode, const StereoSpan& span, std::int32_t from, std::int32_t count, float level,
                 double gain);
// gain = (firstStep + direction * i) * step for sample from + i: a linear ramp counted in whole steps.
void mixRamp(MixMode mode, const StereoSpan& span, std::int32_t from, std::int32_t count, float level,
             std::int32_t firstStep, std::int32_t direction, float step);

} // namespace keyhold
