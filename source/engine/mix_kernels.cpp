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
KEYHOLD_VECTOR_CLONES void replaceHeld(float* out, const float* in, std::int32_t count, float level) {
    if (level == 0.0f) {
        for (std::int32_t i = 0; i < count; ++i) {
            out[i] = in[i] * 0.0f + 0.0f;
        }
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        // Clear the product's sign bit where the input is a zero of either sign; no branch, so it vectorises.
        const auto product = std::bit_cast<std::uint32_t>(in[i] * level);
        const auto zeroInput = static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(in[i]) << 1) == 0);
        out[i] = std::bit_cast<float>(product & ~(zeroInput << 31));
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

void addHeld(float* out, const float* in, std::int32_t count, float level) {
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

template <MixMode mode>
void mixConstantAs(float* out, const float* in, std::int32_t count, float level, double gain) {
    const double scale = level;
    for (std::int32_t i = 0; i < count; ++i) {
        const double previous = mode == MixMode::Add ? static_cast<double>(out[i]) : 0.0;
        out[i] = static_cast<float>(static_cast<double>(in[i]) * scale * gain + previous);
    }
}

template <MixMode mode>
[[gnu::always_inline]] inline void mixRampAs(float* out, const float* in, std::int32_t count, float level,
                                             std::int32_t firstStep, std::int32_t direction, float step) {
    const double scale = level;
    const double stepGain = step;
    const double first = firstStep;
    const double delta = direction;
    for (std::int32_t i = 0; i < count; ++i) {
        // Whole numbers below 2^53: the counter is exact in double, as the integer it stands for.
        const double gain = (first + delta * static_cast<double>(i)) * stepGain;
        const double previous = mode == MixMode::Add ? static_cast<double>(out[i]) : 0.0;
        out[i] = static_cast<float>(static_cast<double>(in[i]) * scale * gain + previous);
    }
}

KEYHOLD_VECTOR_CLONES void addRamp(float* out, const float* in, std::int32_t count, float level,
                                   std::int32_t firstStep, std::int32_t direction, float step) {
    mixRampAs<MixMode::Add>(out, in, count, level, firstStep, direction, step);
}

KEYHOLD_VECTOR_CLONES void replaceRamp(float* out, const float* in, std::int32_t count, float level,
                                       std::int32_t firstStep, std::int32_t direction, float step) {
    mixRampAs<MixMode::Replace>(out, in, count, level, firstStep, direction, step);
}

} // namespace

void mixHeld(MixMode mode, float* out, const float* in, std::int32_t count, float level) {
    if (mode == MixMode::Add) {
        addHeld(out, in, count, level);
    } else {
        replaceHeld(out, in, count, level);
    }
}

void mixConstant(MixMode mode, float* out, const float* in, std::int32_t count, float level, double gain) {
    if (mode == MixMode::Add) {
        mixConstantAs<MixMode::Add>(out, in, count, level, gain);
    } else {
        mixConstantAs<MixMode::Replace>(out, in, count, level, gain);
    }
}

void mixRamp(MixMode mode, float* out, const float* in, std::int32_t count, float level,
             std::int32_t firstStep, std::int32_t direction, float step) {
    if (mode == MixMode::Add) {
        addRamp(out, in, count, level, firstStep, direction, step);
    } else {
        replaceRamp(out, in, count, level, firstStep, direction, step);
    }
}

} // namespace keyhold
