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
// gain 1.0 for each of numLevels contributions, levels[0] first: the same bits as one mixHeld per level, the
// first in the given mode and the rest in Add mode. numLevels is 1 to 128.
void mixHeldVoices(MixMode mode, const StereoSpan& span, std::int32_t from, std::int32_t count,
                   const float* levels, std::int32_t numLevels);
// numVoices contributions of level 1.0 and gain 1.0: the same bits as mixHeldVoices with numVoices levels of
// 1.0f, summed in float lanes. numVoices is 1 to 128.
void mixUnitVoices(MixMode mode, const StereoSpan& span, std::int32_t from, std::int32_t count,
                   std::int32_t numVoices);
// mixHeld in Replace mode over samples 0 to count - 1, with the same requirements: the loop itself, for the
// block that needs nothing else.
void replaceHeldRun(const float* in0, const float* in1, float* out0, float* out1, std::int32_t count,
                    float level);
// A constant gain.
void mixConstant(MixMode mode, const StereoSpan& span, std::int32_t from, std::int32_t count, float level,
                 double gain);
// gain = (firstStep + direction * i) * step for sample from + i: a linear ramp counted in whole steps.
void mixRamp(MixMode mode, const StereoSpan& span, std::int32_t from, std::int32_t count, float level,
             std::int32_t firstStep, std::int32_t direction, float step);
// mixRamp in Add mode into outputs that share memory with neither input nor each other.
void addRampApart(const StereoSpan& span, std::int32_t from, std::int32_t count, float level,
                  std::int32_t firstStep, std::int32_t direction, float step);

// The vector unit the loops run on. Every level gives the same bits; a wider one only gives them sooner.
enum class MixLevel : std::int32_t {
    Baseline = 0, // SSE2 on x86-64, Advanced SIMD on aarch64 (every such CPU has them), plain code elsewhere
    Avx2 = 1,
    Avx512 = 2,
};

// The widest level this CPU runs and the build allows (the KEYHOLD_MIX_ISA build option caps it).
MixLevel supportedMixLevel();
// The level in use: at load, the supported one.
MixLevel activeMixLevel();
// Switches to wanted, or to the supported level if wanted is wider; returns the level now in use. For
// benchmarks and tests that measure each level. [any thread, never while a block is processed]
MixLevel selectMixLevel(MixLevel wanted);
// "sse2", "avx2", "avx512", "neon" on aarch64, or "scalar" elsewhere.
const char* mixLevelName(MixLevel level);

} // namespace keyhold
