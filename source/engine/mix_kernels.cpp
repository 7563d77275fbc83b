#include "engine/mix_kernels.h"

#include <algorithm>
#include <cmath>

// Wider vector units are picked at load time, never assumed: the shipped code runs on any x86-64. Each
// level's loops are the same source (mix_kernels_body.inc) compiled for that unit. GCC on x86-64 ELF only: on
// Windows the stack is not kept aligned for the wider registers' spills.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define KEYHOLD_MIX_SSE2 1
#include <immintrin.h>
#if defined(__ELF__)
#define KEYHOLD_MIX_WIDE 1
#else
#define KEYHOLD_MIX_WIDE 0
#endif
#else
#define KEYHOLD_MIX_SSE2 0
#define KEYHOLD_MIX_WIDE 0
#endif

// Advanced SIMD is part of every aarch64 CPU, so there it is the baseline and nothing is picked at load.
#if defined(__GNUC__) && !defined(__clang__) && defined(__aarch64__)
#define KEYHOLD_MIX_NEON 1
#include <arm_neon.h>
#else
#define KEYHOLD_MIX_NEON 0
#endif

#ifndef KEYHOLD_MIX_LEVEL_CAP
#define KEYHOLD_MIX_LEVEL_CAP 2
#endif

namespace keyhold {

namespace {

struct MixKernels {
    void (*replaceHeld)(const float* in0, const float* in1, float* out0, float* out1, std::int32_t count,
                        float level);
    void (*addHeld)(float* out, const float* in, std::int32_t count, float level);
    void (*heldVoices)(MixMode mode, const float* in0, const float* in1, float* out0, float* out1,
                       std::int32_t count, const float* levels, std::int32_t numLevels);
    void (*unitVoices)(MixMode mode, const float* in0, const float* in1, float* out0, float* out1,
                       std::int32_t count, std::int32_t numVoices);
    void (*addConstant)(const float* in0, const float* in1, float* out0, float* out1, std::int32_t count,
                        float level, double gain);
    void (*replaceConstant)(const float* in0, const float* in1, float* out0, float* out1, std::int32_t count,
                            float level, double gain);
    void (*addRamp)(const float* in0, const float* in1, float* out0, float* out1, std::int32_t count,
                    float level, std::int32_t firstStep, std::int32_t direction, float step);
    void (*replaceRamp)(const float* in0, const float* in1, float* out0, float* out1, std::int32_t count,
                        float level, std::int32_t firstStep, std::int32_t direction, float step);
    void (*addRampApart)(const float* in0, const float* in1, float* out0, float* out1, std::int32_t count,
                         float level, std::int32_t firstStep, std::int32_t direction, float step);
};

// One sample at a time: finishes what the vectors leave, and is the whole of the plain level.
struct S {
    static constexpr std::int32_t kFloats = 1;
    static constexpr std::int32_t kDoubles = 1;
    static constexpr std::int32_t kChainsPerChannel = 1;
    static constexpr std::int32_t kUnitChainsPerChannel = 1;
    using F = float;
    using D = double;
    static F loadF(const float* p) { return *p; }
    static void storeF(float* p, F v) { *p = v; }
    static F setF(float v) { return v; }
    static F addF(F a, F b) { return a + b; }
    static F mulF(F a, F b) { return a * b; }
    static F mulUnlessZero(F in, F scale) { return in != 0.0f ? in * scale : 0.0f; }
    static D widen(const float* p) { return static_cast<double>(*p); }
    static void narrow(float* p, D v) { *p = static_cast<float>(v); }
    static D setD(double v) { return v; }
    static D addD(D a, D b) { return a + b; }
    static D mulD(D a, D b) { return a * b; }
    static D toFloatPrecision(D v) { return static_cast<double>(static_cast<float>(v)); }
};

#if KEYHOLD_MIX_SSE2
namespace sse2 {
struct V {
    static constexpr std::int32_t kFloats = 4;
    static constexpr std::int32_t kDoubles = 2;
    static constexpr std::int32_t kChainsPerChannel = 4;
    static constexpr std::int32_t kUnitChainsPerChannel = 4;
    using F = __m128;
    using D = __m128d;
    static F loadF(const float* p) { return _mm_loadu_ps(p); }
    static void storeF(float* p, F v) { _mm_storeu_ps(p, v); }
    static F setF(float v) { return _mm_set1_ps(v); }
    static F addF(F a, F b) { return _mm_add_ps(a, b); }
    static F mulF(F a, F b) { return _mm_mul_ps(a, b); }
    static F mulUnlessZero(F in, F scale) {
        return _mm_and_ps(_mm_mul_ps(in, scale), _mm_cmpneq_ps(in, _mm_setzero_ps()));
    }
    static D widen(const float* p) {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static void narrow(float* p, D v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
    }
    static D setD(double v) { return _mm_set1_pd(v); }
    static D addD(D a, D b) { return _mm_add_pd(a, b); }
    static D mulD(D a, D b) { return _mm_mul_pd(a, b); }
    static D toFloatPrecision(D v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
};
#include "engine/mix_kernels_body.inc"
} // namespace sse2
#elif KEYHOLD_MIX_NEON
namespace neon {
// The same operations as the x86 units, lane for lane: IEEE single and double adds and multiplies with the
// current rounding, conversions that round to nearest, and FPCR.FZ flushing scalar and vector code alike.
struct V {
    static constexpr std::int32_t kFloats = 4;
    static constexpr std::int32_t kDoubles = 2;
    static constexpr std::int32_t kChainsPerChannel = 4;
    static constexpr std::int32_t kUnitChainsPerChannel = 4;
    using F = float32x4_t;
    using D = float64x2_t;
    static F loadF(const float* p) { return vld1q_f32(p); }
    static void storeF(float* p, F v) { vst1q_f32(p, v); }
    static F setF(float v) { return vdupq_n_f32(v); }
    static F addF(F a, F b) { return vaddq_f32(a, b); }
    static F mulF(F a, F b) { return vmulq_f32(a, b); }
    // A lane whose input is not equal to zero (NaN included) keeps its product; the others become +0.
    static F mulUnlessZero(F in, F scale) {
        const uint32x4_t keep = vmvnq_u32(vceqzq_f32(in));
        return vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(vmulq_f32(in, scale)), keep));
    }
    static D widen(const float* p) { return vcvt_f64_f32(vld1_f32(p)); }
    static void narrow(float* p, D v) { vst1_f32(p, vcvt_f32_f64(v)); }
    static D setD(double v) { return vdupq_n_f64(v); }
    static D addD(D a, D b) { return vaddq_f64(a, b); }
    static D mulD(D a, D b) { return vmulq_f64(a, b); }
    static D toFloatPrecision(D v) { return vcvt_f64_f32(vcvt_f32_f64(v)); }
};
#include "engine/mix_kernels_body.inc"
} // namespace neon
#else
namespace plain {
using V = S;
#include "engine/mix_kernels_body.inc"
} // namespace plain
#endif

#if KEYHOLD_MIX_WIDE
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
struct V {
    static constexpr std::int32_t kFloats = 8;
    static constexpr std::int32_t kDoubles = 4;
    static constexpr std::int32_t kChainsPerChannel = 8;
    static constexpr std::int32_t kUnitChainsPerChannel = 4;
    using F = __m256;
    using D = __m256d;
    static F loadF(const float* p) { return _mm256_loadu_ps(p); }
    static void storeF(float* p, F v) { _mm256_storeu_ps(p, v); }
    static F setF(float v) { return _mm256_set1_ps(v); }
    static F addF(F a, F b) { return _mm256_add_ps(a, b); }
    static F mulF(F a, F b) { return _mm256_mul_ps(a, b); }
    static F mulUnlessZero(F in, F scale) {
        return _mm256_and_ps(_mm256_mul_ps(in, scale), _mm256_cmp_ps(in, _mm256_setzero_ps(), _CMP_NEQ_UQ));
    }
    static D widen(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static void narrow(float* p, D v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
    static D setD(double v) { return _mm256_set1_pd(v); }
    static D addD(D a, D b) { return _mm256_add_pd(a, b); }
    static D mulD(D a, D b) { return _mm256_mul_pd(a, b); }
    static D toFloatPrecision(D v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
};
#include "engine/mix_kernels_body.inc"
} // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")
namespace avx512 {
struct V {
    static constexpr std::int32_t kFloats = 16;
    static constexpr std::int32_t kDoubles = 8;
    static constexpr std::int32_t kChainsPerChannel = 8;
    static constexpr std::int32_t kUnitChainsPerChannel = 4;
    using F = __m512;
    using D = __m512d;
    static F loadF(const float* p) { return _mm512_loadu_ps(p); }
    static void storeF(float* p, F v) { _mm512_storeu_ps(p, v); }
    static F setF(float v) { return _mm512_set1_ps(v); }
    static F addF(F a, F b) { return _mm512_add_ps(a, b); }
    static F mulF(F a, F b) { return _mm512_mul_ps(a, b); }
    static F mulUnlessZero(F in, F scale) {
        return _mm512_maskz_mul_ps(_mm512_cmp_ps_mask(in, _mm512_setzero_ps(), _CMP_NEQ_UQ), in, scale);
    }
    // The zero-masked forms with every lane selected: the plain ones trip GCC 12's uninitialised warning.
    static D widenF(__m256 v) { return _mm512_maskz_cvtps_pd(kAll, v); }
    static __m256 narrowD(D v) { return _mm512_maskz_cvtpd_ps(kAll, v); }
    static D widen(const float* p) { return widenF(_mm256_loadu_ps(p)); }
    static void narrow(float* p, D v) { _mm256_storeu_ps(p, narrowD(v)); }
    static D setD(double v) { return _mm512_set1_pd(v); }
    static D addD(D a, D b) { return _mm512_add_pd(a, b); }
    static D mulD(D a, D b) { return _mm512_mul_pd(a, b); }
    static D toFloatPrecision(D v) { return widenF(narrowD(v)); }
    static constexpr __mmask8 kAll = 0xFF;
};
#include "engine/mix_kernels_body.inc"
} // namespace avx512
#pragma GCC pop_options
#endif

#if KEYHOLD_MIX_SSE2
constexpr const MixKernels& kBaseline = sse2::kKernels;
#elif KEYHOLD_MIX_NEON
constexpr const MixKernels& kBaseline = neon::kKernels;
#else
constexpr const MixKernels& kBaseline = plain::kKernels;
#endif

const MixKernels& kernelsFor(MixLevel level) {
#if KEYHOLD_MIX_WIDE
    if (level == MixLevel::Avx512) {
        return avx512::kKernels;
    }
    if (level == MixLevel::Avx2) {
        return avx2::kKernels;
    }
#endif
    static_cast<void>(level);
    return kBaseline;
}

MixLevel detectMixLevel() {
    MixLevel level = MixLevel::Baseline;
#if KEYHOLD_MIX_WIDE
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) {
        level = MixLevel::Avx512;
    } else if (__builtin_cpu_supports("avx2")) {
        level = MixLevel::Avx2;
    }
#endif
    return std::min(level, static_cast<MixLevel>(KEYHOLD_MIX_LEVEL_CAP));
}

const MixLevel supportedLevel = detectMixLevel();
MixLevel activeLevel = supportedLevel;
const MixKernels* active = &kernelsFor(supportedLevel);

bool overlaps(const float* a, const float* b, std::int32_t count) {
    return a < b + count && b < a + count;
}

// Sample by sample in order, for an output that partly overlaps its input.
void addHeldInOrder(float* out, const float* in, std::int32_t count, float level) {
    const double scale = level;
    for (std::int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(static_cast<double>(in[i]) * scale + static_cast<double>(out[i]));
    }
}

void addHeldChannel(float* out, const float* in, std::int32_t count, float level) {
    const bool apart = out == in || out + count <= in || in + count <= out;
    (apart ? active->addHeld : addHeldInOrder)(out, in, count, level);
}

} // namespace

void mixHeld(MixMode mode, const StereoSpan& span, std::int32_t from, std::int32_t count, float level) {
    const StereoSpan c = span.at(from);
    if (mode == MixMode::Add) {
        addHeldChannel(c.out0, c.in0, count, level);
        addHeldChannel(c.out1, c.in1, count, level);
    } else {
        active->replaceHeld(c.in0, c.in1, c.out0, c.out1, count, level);
    }
}

void replaceHeldRun(const float* in0, const float* in1, float* out0, float* out1, std::int32_t count,
                    float level) {
    active->replaceHeld(in0, in1, out0, out1, count, level);
}

namespace {

[[gnu::noinline]] void mixHeldVoicesInGeneral(MixMode mode, const StereoSpan& c, std::int32_t count,
                                              const float* levels, std::int32_t numLevels) {
    const bool apart =
        mode == MixMode::Replace || (!overlaps(c.out0, c.out1, count) && !overlaps(c.out0, c.in0, count) &&
                                     !overlaps(c.out0, c.in1, count) && !overlaps(c.out1, c.in0, count) &&
                                     !overlaps(c.out1, c.in1, count));
    if (apart && numLevels > 1) {
        active->heldVoices(mode, c.in0, c.in1, c.out0, c.out1, count, levels, numLevels);
        return;
    }
    // One level, or an output that is also an input and changes under the later levels: one pass per level.
    for (std::int32_t k = 0; k < numLevels; ++k) {
        mixHeld(k == 0 ? mode : MixMode::Add, c, 0, count, levels[k]);
    }
}

} // namespace

void mixHeldVoices(MixMode mode, const StereoSpan& span, std::int32_t from, std::int32_t count,
                   const float* levels, std::int32_t numLevels) {
    if (numLevels == 1 && mode == MixMode::Replace) {
        // The usual block: one note held, or the floor open.
        active->replaceHeld(span.in0 + from, span.in1 + from, span.out0 + from, span.out1 + from, count,
                            levels[0]);
        return;
    }
    mixHeldVoicesInGeneral(mode, span.at(from), count, levels, numLevels);
}

void mixUnitVoices(MixMode mode, const StereoSpan& span, std::int32_t from, std::int32_t count,
                   std::int32_t numVoices) {
    const StereoSpan c = span.at(from);
    const bool apart =
        mode == MixMode::Replace || (!overlaps(c.out0, c.out1, count) && !overlaps(c.out0, c.in0, count) &&
                                     !overlaps(c.out0, c.in1, count) && !overlaps(c.out1, c.in0, count) &&
                                     !overlaps(c.out1, c.in1, count));
    if (apart) {
        active->unitVoices(mode, c.in0, c.in1, c.out0, c.out1, count, numVoices);
        return;
    }
    // An output that is also an input changes under the later voices: one pass per voice.
    for (std::int32_t k = 0; k < numVoices; ++k) {
        mixHeld(k == 0 ? mode : MixMode::Add, c, 0, count, 1.0f);
    }
}

void mixConstant(MixMode mode, const StereoSpan& span, std::int32_t from, std::int32_t count, float level,
                 double gain) {
    const StereoSpan c = span.at(from);
    (mode == MixMode::Add ? active->addConstant : active->replaceConstant)(c.in0, c.in1, c.out0, c.out1,
                                                                           count, level, gain);
}

void mixRamp(MixMode mode, const StereoSpan& span, std::int32_t from, std::int32_t count, float level,
             std::int32_t firstStep, std::int32_t direction, float step) {
    const StereoSpan c = span.at(from);
    (mode == MixMode::Add ? active->addRamp : active->replaceRamp)(c.in0, c.in1, c.out0, c.out1, count, level,
                                                                   firstStep, direction, step);
}

void addRampApart(const StereoSpan& span, std::int32_t from, std::int32_t count, float level,
                  std::int32_t firstStep, std::int32_t direction, float step) {
    const StereoSpan c = span.at(from);
    active->addRampApart(c.in0, c.in1, c.out0, c.out1, count, level, firstStep, direction, step);
}

MixLevel supportedMixLevel() {
    return supportedLevel;
}

MixLevel activeMixLevel() {
    return activeLevel;
}

MixLevel selectMixLevel(MixLevel wanted) {
    activeLevel = std::min(wanted, supportedLevel);
    active = &kernelsFor(activeLevel);
    return activeLevel;
}

const char* mixLevelName(MixLevel level) {
    switch (level) {
    case MixLevel::Avx512:
        return "avx512";
    case MixLevel::Avx2:
        return "avx2";
    default:
        return KEYHOLD_MIX_SSE2 ? "sse2" : KEYHOLD_MIX_NEON ? "neon" : "scalar";
    }
}

} // namespace keyhold
