#include "engine/mix_kernels.h"

#include <bit>

// Wider vector units are picked at load time, never assumed: the shipped code runs on any x86-64.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) &&                   \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define KEYHOLD_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#define KEYHOLD_HAS_AVX2_PATH 1
#include <immintrin.h>
#else
#define KEYHOLD_HAS_AVX2_PATH 0
#define KEYHOLD_VECTOR_CLONES
#endif

namespace keyhold {

namespace {

// The first contribution to a cleared sample: round(in * level + 0.0). The product of two floats is exact in
// double, so rounding it to float equals the float product; adding 0.0 only turns an exact -0.0 into +0.0,
// which happens exactly when a factor is zero. A product that underflows to -0.0 in float keeps its sign.
// This form needs a level that is not zero.
[[gnu::always_inline]] inline float replaceHeldSample(float in, float level) {
    // Clear the product's sign bit where the input is a zero of either sign; no branch, so it vectorises.
    const auto product = std::bit_cast<std::uint32_t>(in * level);
    const auto zeroInput = static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(in) << 1) == 0);
    return std::bit_cast<float>(product & ~(zeroInput << 31));
}

// Replace mode: the outputs share memory with nothing else, so both channels go through one loop.
KEYHOLD_VECTOR_CLONES void replaceHeld(const float* __restrict in0, const float* __restrict in1,
                                       float* __restrict out0, float* __restrict out1, std::int32_t count,
                                       float level) {
    if (level == 0.0f) {
        for (std::int32_t i = 0; i < count; ++i) {
            out0[i] = in0[i] * 0.0f + 0.0f;
            out1[i] = in1[i] * 0.0f + 0.0f;
        }
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        out0[i] = replaceHeldSample(in0[i], level);
        out1[i] = replaceHeldSample(in1[i], level);
    }
}

void addHeldBaseline(float* out, const float* in, std::int32_t count, float level) {
    const double scale = level;
    for (std::int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(static_cast<double>(in[i]) * scale + static_cast<double>(out[i]));
    }
}

#if KEYHOLD_HAS_AVX2_PATH
// Four samples per register: widen, multiply, add, round back. Each group of samples is read before it is
// written, so out may be the same buffer as in.
__attribute__((target("avx2"))) void addHeldAvx2(float* out, const float* in, std::int32_t count,
                                                 float level) {
    const __m256d scale = _mm256_set1_pd(level);
    std::int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256d inLow = _mm256_cvtps_pd(_mm_loadu_ps(in + i));
        const __m256d inHigh = _mm256_cvtps_pd(_mm_loadu_ps(in + i + 4));
        const __m256d outLow = _mm256_cvtps_pd(_mm_loadu_ps(out + i));
        const __m256d outHigh = _mm256_cvtps_pd(_mm_loadu_ps(out + i + 4));
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(inLow, scale), outLow)));
        _mm_storeu_ps(out + i + 4, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(inHigh, scale), outHigh)));
    }
    addHeldBaseline(out + i, in + i, count - i, level);
}

const bool cpuHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

void addHeldChannel(float* out, const float* in, std::int32_t count, float level) {
#if KEYHOLD_HAS_AVX2_PATH
    // Partly overlapping buffers keep the strict sample order of the plain loop.
    const bool apart = out == in || out + count <= in || in + count <= out;
    if (cpuHasAvx2 && apart) {
        addHeldAvx2(out, in, count, level);
        return;
    }
#endif
    addHeldBaseline(out, in, count, level);
}

// Kept out of line, so that the Replace form of mixHeld is a bare jump to its loop.
[[gnu::noinline]] void addHeld(const StereoSpan& span, std::int32_t from, std::int32_t count, float level) {
    addHeldChannel(span.out0 + from, span.in0 + from, count, level);
    addHeldChannel(span.out1 + from, span.in1 + from, count, level);
}

template <MixMode mode>
void mixConstantAs(float* out, const float* in, std::int32_t count, float level, double gain) {
    const double scale = level;
    for (std::int32_t i = 0; i < count; ++i) {
        const double previous = mode == MixMode::Add ? static_cast<double>(out[i]) : 0.0;
        out[i] = static_cast<float>(static_cast<double>(in[i]) * scale * gain + previous);
    }
}

// Whole numbers below 2^53: the counter is exact in double, as the integer it stands for.
[[gnu::always_inline]] inline double rampGain(double first, double delta, std::int32_t i, double stepGain) {
    return (first + delta * static_cast<double>(i)) * stepGain;
}

[[gnu::always_inline]] inline void addRampChannel(float* out, const float* in, std::int32_t count,
                                                  float level, std::int32_t firstStep, std::int32_t direction,
                                                  float step) {
    const double scale = level;
    for (std::int32_t i = 0; i < count; ++i) {
        const double gain = rampGain(firstStep, direction, i, step);
        out[i] = static_cast<float>(static_cast<double>(in[i]) * scale * gain + static_cast<double>(out[i]));
    }
}

// Add mode: an output may be an input buffer, so each channel is a loop of its own, channel 0 first.
KEYHOLD_VECTOR_CLONES void addRamp(const float* in0, const float* in1, float* out0, float* out1,
                                   std::int32_t count, float level, std::int32_t firstStep,
                                   std::int32_t direction, float step) {
    addRampChannel(out0, in0, count, level, firstStep, direction, step);
    addRampChannel(out1, in1, count, level, firstStep, direction, step);
}

KEYHOLD_VECTOR_CLONES void replaceRamp(const float* __restrict in0, const float* __restrict in1,
                                       float* __restrict out0, float* __restrict out1, std::int32_t count,
                                       float level, std::int32_t firstStep, std::int32_t direction,
                                       float step) {
    const double scale = level;
    for (std::int32_t i = 0; i < count; ++i) {
        const double gain = rampGain(firstStep, direction, i, step);
        out0[i] = static_cast<float>(static_cast<double>(in0[i]) * scale * gain + 0.0);
        out1[i] = static_cast<float>(static_cast<double>(in1[i]) * scale * gain + 0.0);
    }
}

} // namespace

void mixHeld(MixMode mode, const StereoSpan& span, std::int32_t from, std::int32_t count, float level) {
    if (mode == MixMode::Add) {
        addHeld(span, from, count, level);
    } else {
        replaceHeld(span.in0 + from, span.in1 + from, span.out0 + from, span.out1 + from, count, level);
    }
}

void mixConstant(MixMode mode, const StereoSpan& span, std::int32_t from, std::int32_t count, float level,
                 double gain) {
    const StereoSpan c = span.at(from);
    if (mode == MixMode::Add) {
        mixConstantAs<MixMode::Add>(c.out0, c.in0, count, level, gain);
        mixConstantAs<MixMode::Add>(c.out1, c.in1, count, level, gain);
    } else {
        mixConstantAs<MixMode::Replace>(c.out0, c.in0, count, level, gain);
        mixConstantAs<MixMode::Replace>(c.out1, c.in1, count, level, gain);
    }
}

void mixRamp(MixMode mode, const StereoSpan& span, std::int32_t from, std::int32_t count, float level,
             std::int32_t firstStep, std::int32_t direction, float step) {
    const StereoSpan c = span.at(from);
    if (mode == MixMode::Add) {
        addRamp(c.in0, c.in1, c.out0, c.out1, count, level, firstStep, direction, step);
    } else {
        replaceRamp(c.in0, c.in1, c.out0, c.out1, count, level, firstStep, direction, step);
    }
}

} // namespace keyhold
