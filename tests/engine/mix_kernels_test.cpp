// The inner loops against the defined arithmetic on the values where a shortcut could go wrong: signed zeros,
// subnormals, products that underflow, large magnitudes, infinities and NaN; at every vector level this CPU
// runs, and under each of the flush modes a host may leave set (flush-to-zero, denormals-are-zero, both).
#include "engine/mix_kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "flush_modes.h"

namespace keyhold {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::bit_cast<float>(0x7FC01234u);
const float kNegativeNaN = std::bit_cast<float>(0xFFA00001u); // signalling: quieted on the way

const std::vector<float> kAwkward = {0.0f,      -0.0f,    1.0f,         -1.0f,         0.1f,    -0.7f,
                                     FLT_MIN,   -FLT_MIN, FLT_TRUE_MIN, -FLT_TRUE_MIN, 3e-39f,  -5e-41f,
                                     1e-30f,    -2e-20f,  1e30f,        -3e38f,        FLT_MAX, 0.33333334f,
                                     -123.456f, kInf,     -kInf};
const std::vector<float> kNaNs = {kNaN, kNegativeNaN};
const std::vector<float> kLevels = {0.0f,   -0.0f,  1.0f,         0.5f,          0.007874016f,
                                    -0.25f, 1e-30f, FLT_TRUE_MIN, -FLT_TRUE_MIN, 1.5e-38f,
                                    3e37f,  kInf,   -kInf};

// The defined arithmetic, written straight: whatever flush mode is set acts on it as on the kernels.
float defined(MixMode mode, float in, float level, double gain, float previous) {
    const double base = mode == MixMode::Add ? static_cast<double>(previous) : 0.0;
    return static_cast<float>(static_cast<double>(in) * static_cast<double>(level) * gain + base);
}

void expectSame(const std::vector<float>& actual, const std::vector<float>& expected) {
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(actual[i]), std::bit_cast<std::uint32_t>(expected[i]))
            << "sample " << i << ": " << actual[i] << " vs " << expected[i];
    }
}

// Runs one kernel over both channels: channel 1 gets the inputs in reverse order against the same previous
// values, so the two channels differ on every sample.
template <typename Kernel, typename Expected>
void expectDefined(const std::vector<float>& in, const std::vector<float>& previous, Kernel&& kernel,
                   Expected&& expectedAt) {
    const std::vector<float> in1(in.rbegin(), in.rend());
    std::vector<float> out0 = previous;
    std::vector<float> out1 = previous;
    kernel(StereoSpan{in.data(), in1.data(), out0.data(), out1.data()});
    std::vector<float> expected0(in.size());
    std::vector<float> expected1(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        expected0[i] = expectedAt(static_cast<std::int32_t>(i), in[i], previous[i]);
        expected1[i] = expectedAt(static_cast<std::int32_t>(i), in1[i], previous[i]);
    }
    expectSame(out0, expected0);
    expectSame(out1, expected1);
}

// Every input against every previous output value, in one run long enough for each level's vector loops and
// with a tail for the scalar ones. NaN goes into the inputs only: of two NaN operands, which one an addition
// passes on is the compiler's choice of operand order, in the straight form as much as in the kernels.
struct Grid {
    std::vector<float> in;
    std::vector<float> previous;
};

Grid grid(bool withNaN) {
    Grid g;
    std::vector<float> inputs = kAwkward;
    if (withNaN) {
        inputs.insert(inputs.end(), kNaNs.begin(), kNaNs.end());
    }
    for (float a : inputs) {
        for (float b : kAwkward) {
            g.in.push_back(a);
            g.previous.push_back(b);
        }
    }
    return g;
}

std::vector<MixLevel> levelsToTest() {
    std::vector<MixLevel> levels;
    for (int level = 0; level <= static_cast<int>(supportedMixLevel()); ++level) {
        levels.push_back(static_cast<MixLevel>(level));
    }
    return levels;
}

struct FlushMode {
    const char* name;
    unsigned bits; // MXCSR: 0x8000 flush-to-zero, 0x0040 denormals-are-zero
};

const FlushMode kFlushModes[] = {{"none", 0},
                                 {"FTZ", flush_modes::kFlushToZero},
                                 {"DAZ", flush_modes::kDenormalsAreZero},
                                 {"FTZ+DAZ", flush_modes::kFlushToZero | flush_modes::kDenormalsAreZero}};

// Runs check at every vector level under every flush mode, restoring both afterwards.
template <typename Check> void forEveryLevelAndFlushMode(Check&& check) {
    for (const MixLevel level : levelsToTest()) {
        ASSERT_EQ(selectMixLevel(level), level);
        for (const FlushMode& flush : kFlushModes) {
            if (flush.bits != 0 && !KEYHOLD_TEST_FLUSH_MODES) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << mixLevelName(level) << ", flush " << flush.name);
#if KEYHOLD_TEST_FLUSH_MODES
            const std::uint64_t saved = flush_modes::setFlushBits(flush.bits);
#endif
            check();
#if KEYHOLD_TEST_FLUSH_MODES
            flush_modes::restoreFlushBits(saved);
#endif
        }
    }
    selectMixLevel(supportedMixLevel());
}

} // namespace

TEST(MixKernels, GiveTheDefinedBitsOnAwkwardValues) {
    const Grid g = grid(true);
    const auto count = static_cast<std::int32_t>(g.in.size());
    constexpr float kStep = 1.0f / 7.0f;
    forEveryLevelAndFlushMode([&] {
        for (const MixMode mode : {MixMode::Add, MixMode::Replace}) {
            for (const float level : kLevels) {
                SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << " level " << level);
                expectDefined(
                    g.in, g.previous, [&](const StereoSpan& span) { mixHeld(mode, span, 0, count, level); },
                    [&](std::int32_t, float in, float previous) {
                        return defined(mode, in, level, 1.0, previous);
                    });
                expectDefined(
                    g.in, g.previous,
                    [&](const StereoSpan& span) { mixConstant(mode, span, 0, count, level, 0.0); },
                    [&](std::int32_t, float in, float previous) {
                        return defined(mode, in, level, 0.0, previous);
                    });
                for (const std::int32_t direction : {1, -1}) {
                    const std::int32_t first = direction > 0 ? 0 : count;
                    expectDefined(
                        g.in, g.previous,
                        [&](const StereoSpan& span) {
                            mixRamp(mode, span, 0, count, level, first, direction, kStep);
                        },
                        [&](std::int32_t i, float in, float previous) {
                            const double gain =
                                static_cast<double>(first + direction * i) * static_cast<double>(kStep);
                            return defined(mode, in, level, gain, previous);
                        });
                    if (mode == MixMode::Add) { // the same ramp into outputs apart from the inputs
                        expectDefined(
                            g.in, g.previous,
                            [&](const StereoSpan& span) {
                                addRampApart(span, 0, count, level, first, direction, kStep);
                            },
                            [&](std::int32_t i, float in, float previous) {
                                const double gain =
                                    static_cast<double>(first + direction * i) * static_cast<double>(kStep);
                                return defined(mode, in, level, gain, previous);
                            });
                    }
                }
            }
        }
    });
}

TEST(MixKernels, ALevelThatIsNotANumberPassesItsOwnNaN) {
    const Grid g = grid(false);
    const auto count = static_cast<std::int32_t>(g.in.size());
    forEveryLevelAndFlushMode([&] {
        for (const MixMode mode : {MixMode::Add, MixMode::Replace}) {
            for (const float level : kNaNs) {
                expectDefined(
                    g.in, g.previous, [&](const StereoSpan& span) { mixHeld(mode, span, 0, count, level); },
                    [&](std::int32_t, float in, float previous) {
                        return defined(mode, in, level, 1.0, previous);
                    });
            }
        }
    });
}

// Several sustained voices in one pass give the bits of one pass per voice, each rounded to float before the
// next adds to it; for each chord size the run ends in every loop of the level (wide, single vector, scalar).
TEST(MixKernels, HeldVoicesInOnePassEqualOnePassPerVoice) {
    const Grid g = grid(true);
    const std::vector<float> levels = {0.5f, -0.25f,       1.0f,   1e-30f, FLT_TRUE_MIN, 3e37f,
                                       0.0f, 0.007874016f, -3e37f, kInf,   1.0f};
    forEveryLevelAndFlushMode([&] {
        for (const std::int32_t count : {static_cast<std::int32_t>(g.in.size()), 200, 7}) {
            const std::vector<float> in(g.in.begin(), g.in.begin() + count);
            const std::vector<float> previous(g.previous.begin(), g.previous.begin() + count);
            for (const MixMode mode : {MixMode::Add, MixMode::Replace}) {
                for (const std::int32_t voices : {2, 3, 11}) {
                    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << ", " << voices
                                                    << " voices, " << count << " samples");
                    expectDefined(
                        in, previous,
                        [&](const StereoSpan& span) {
                            mixHeldVoices(mode, span, 0, count, levels.data(), voices);
                        },
                        [&](std::int32_t, float x, float before) {
                            float sum = defined(mode, x, levels[0], 1.0, before);
                            for (std::int32_t k = 1; k < voices; ++k) {
                                sum = defined(MixMode::Add, x, levels[k], 1.0, sum);
                            }
                            return sum;
                        });
                }
            }
        }
    });
}

// Voices of level 1.0 are summed in float lanes: the bits must still be those of the double steps, on the
// awkward grid and on random bit patterns (NaN among the inputs only), for every chord size up to all 128
// voices and runs that end in every loop of the level.
TEST(MixKernels, VoicesOfLevelOneGiveTheBitsOfTheDoubleSteps) {
    Grid g = grid(true);
    std::mt19937 random(2027);
    for (int i = 0; i < 4096; ++i) {
        const auto previous = static_cast<std::uint32_t>(random());
        g.in.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
        // A NaN loses an exponent bit: it becomes a large finite value.
        const bool nan = std::isnan(std::bit_cast<float>(previous));
        g.previous.push_back(std::bit_cast<float>(nan ? previous & 0xBFFFFFFFu : previous));
    }
    forEveryLevelAndFlushMode([&] {
        for (const std::int32_t count : {static_cast<std::int32_t>(g.in.size()), 64, 7}) {
            const std::vector<float> in(g.in.end() - count, g.in.end());
            const std::vector<float> previous(g.previous.end() - count, g.previous.end());
            for (const MixMode mode : {MixMode::Add, MixMode::Replace}) {
                for (const std::int32_t voices : {1, 2, 3, 128}) {
                    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << ", " << voices
                                                    << " voices, " << count << " samples");
                    expectDefined(
                        in, previous,
                        [&](const StereoSpan& span) { mixUnitVoices(mode, span, 0, count, voices); },
                        [&](std::int32_t, float x, float before) {
                            float sum = defined(mode, x, 1.0f, 1.0, before);
                            for (std::int32_t k = 1; k < voices; ++k) {
                                sum = defined(MixMode::Add, x, 1.0f, 1.0, sum);
                            }
                            return sum;
                        });
                }
            }
        }
    });
}

// In Add mode an output may be an input: each later voice then adds to what the earlier ones left there.
TEST(MixKernels, HeldVoicesOnAnOutputThatIsTheInput) {
    std::vector<float> channel0(100);
    std::vector<float> channel1(100);
    for (std::size_t i = 0; i < channel0.size(); ++i) {
        channel0[i] = 0.01f * static_cast<float>(i) - 0.3f;
        channel1[i] = -0.02f * static_cast<float>(i) + 0.7f;
    }
    for (const std::vector<float>& levels : {std::vector<float>{0.5f, 0.25f, 2.0f}, {1.0f, 1.0f, 1.0f}}) {
        const bool unit = levels[0] == 1.0f;
        std::vector<float> expected0 = channel0;
        std::vector<float> expected1 = channel1;
        for (const float level : levels) {
            for (std::size_t i = 0; i < channel0.size(); ++i) {
                expected0[i] = defined(MixMode::Add, expected0[i], level, 1.0, expected0[i]);
                expected1[i] = defined(MixMode::Add, expected1[i], level, 1.0, expected1[i]);
            }
        }
        for (const MixLevel level : levelsToTest()) {
            SCOPED_TRACE(testing::Message() << mixLevelName(level) << (unit ? ", level 1.0" : ""));
            selectMixLevel(level);
            std::vector<float> out0 = channel0;
            std::vector<float> out1 = channel1;
            const StereoSpan span{out0.data(), out1.data(), out0.data(), out1.data()};
            if (unit) {
                mixUnitVoices(MixMode::Add, span, 0, 100, 3);
            } else {
                mixHeldVoices(MixMode::Add, span, 0, 100, levels.data(), 3);
            }
            expectSame(out0, expected0);
            expectSame(out1, expected1);
        }
    }
    selectMixLevel(supportedMixLevel());
}

TEST(MixKernels, LevelsAreChosenAndForcedWithinWhatTheCpuRuns) {
    EXPECT_EQ(activeMixLevel(), supportedMixLevel());
    EXPECT_EQ(selectMixLevel(MixLevel::Baseline), MixLevel::Baseline);
    EXPECT_EQ(activeMixLevel(), MixLevel::Baseline);
    // A level wider than the CPU runs is never taken.
    EXPECT_EQ(selectMixLevel(MixLevel::Avx512), supportedMixLevel());
    EXPECT_STRNE(mixLevelName(MixLevel::Baseline), mixLevelName(MixLevel::Avx2));
}

} // namespace keyhold
