// The inner loops against the defined arithmetic on the values where a shortcut could go wrong: signed zeros,
// subnormals, products that underflow, large magnitudes.
#include "engine/mix_kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <vector>

namespace keyhold {

namespace {

const std::vector<float> kAwkward = {
    0.0f,   -0.0f,   1.0f,   -1.0f,   0.1f,  -0.7f,  FLT_MIN, -FLT_MIN,    FLT_TRUE_MIN, -FLT_TRUE_MIN,
    3e-39f, -5e-41f, 1e-30f, -2e-20f, 1e30f, -3e38f, FLT_MAX, 0.33333334f, -123.456f};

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

} // namespace

TEST(MixKernels, GiveTheDefinedBitsOnAwkwardValues) {
    // Every input against every previous output value, in one run long enough for the vector loops.
    std::vector<float> in;
    std::vector<float> previous;
    for (float a : kAwkward) {
        for (float b : kAwkward) {
            in.push_back(a);
            previous.push_back(b);
        }
    }
    const auto count = static_cast<std::int32_t>(in.size());
    for (const MixMode mode : {MixMode::Add, MixMode::Replace}) {
        for (const float level : {0.0f, 1.0f, 0.5f, 0.007874016f, -0.25f, 1e-30f, FLT_TRUE_MIN, 3e37f}) {
            SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << " level " << level);
            std::vector<float> out = previous;
            std::vector<float> expected(count);
            mixHeld(mode, out.data(), in.data(), count, level);
            for (std::int32_t i = 0; i < count; ++i) {
                expected[i] = defined(mode, in[i], level, 1.0, previous[i]);
            }
            expectSame(out, expected);

            out = previous;
            mixConstant(mode, out.data(), in.data(), count, level, 0.0);
            for (std::int32_t i = 0; i < count; ++i) {
                expected[i] = defined(mode, in[i], level, 0.0, previous[i]);
            }
            expectSame(out, expected);

            for (const std::int32_t direction : {1, -1}) {
                const float step = 1.0f / 7.0f;
                const std::int32_t first = direction > 0 ? 0 : count;
                out = previous;
                mixRamp(mode, out.data(), in.data(), count, level, first, direction, step);
                for (std::int32_t i = 0; i < count; ++i) {
                    const double gain =
                        static_cast<double>(first + direction * i) * static_cast<double>(step);
                    expected[i] = defined(mode, in[i], level, gain, previous[i]);
                }
                expectSame(out, expected);
            }
        }
    }
}

} // namespace keyhold
