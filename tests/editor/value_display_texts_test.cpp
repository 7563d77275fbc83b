#include "core/parameters.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace keyhold {
namespace {

using Convert = void (*)(float, char*);

std::string convert(Convert function, float value) {
    char text[kDisplayTextSize];
    std::memset(text, 'x', sizeof text);
    text[0] = 0;
    function(value, text);
    EXPECT_LT(std::strlen(text), 100u);
    return text;
}

struct WorkedValue {
    float value;
    const char* slope;
    const char* influence;
    const char* floor;
};

TEST(ValueDisplayTexts, WorkedValues) {
    const WorkedValue table[] = {
        {0.0f, "0.0  ms", "0.0 %", "-oo  dB"},         {0.031622779f, "3.0  ms", "3.2 %", "-90.0  dB"},
        {0.1f, "30.0  ms", "10.0 %", "-60.0  dB"},     {0.25f, "187.5  ms", "25.0 %", "-36.1  dB"},
        {0.5f, "750.0  ms", "50.0 %", "-18.1  dB"},    {0.6f, "1,080.0  ms", "60.0 %", "-13.3  dB"},
        {0.75f, "1,687.5  ms", "75.0 %", "-7.5  dB"},  {1.0f, "3,000.0  ms", "100.0 %", "0.0  dB"},
        {2.0f, "12,000.0  ms", "200.0 %", "18.1  dB"},
    };
    for (const WorkedValue& row : table) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(convert(kParameters[kSlope].readoutText, row.value), row.slope);
        EXPECT_EQ(convert(kParameters[kVelocityInfluence].readoutText, row.value), row.influence);
        EXPECT_EQ(convert(kParameters[kFloor].readoutText, row.value), row.floor);
    }
}

// The slope value whose time in double precision is closest to `ms`.
float slopeForMilliseconds(double ms) {
    return static_cast<float>(std::sqrt(ms / 3000.0));
}

TEST(ValueDisplayTexts, SlopeDecidesOnTheRoundedTime) {
    struct Case {
        float value;
        const char* text;
    } const table[] = {
        {0.5773387f, "1,000.0  ms"}, // 999.96 ms carries into the thousands
        {0.577f, "998.8  ms"},
        {slopeForMilliseconds(1009.96), "1,010.0  ms"},
        {slopeForMilliseconds(1099.96), "1,100.0  ms"},
        {slopeForMilliseconds(1999.96), "2,000.0  ms"},
        {slopeForMilliseconds(1005.0), "1,005.0  ms"},
        {slopeForMilliseconds(1050.0), "1,050.0  ms"},
        {-1.0f, "3,000.0  ms"},
        {30.0f, "2700,000.0  ms"},
    };
    for (const Case& row : table) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(convert(kParameters[kSlope].readoutText, row.value), row.text);
    }
}

// The thousands form as a 32-bit count and a remainder, for times below 2^31 ms.
std::string slopeByThousandsCount(float value) {
    const double v = value;
    char rounded[64];
    std::snprintf(rounded, sizeof rounded, "%.1f", v * v * 3000.0);
    const double r = std::strtod(rounded, nullptr);
    char text[kDisplayTextSize];
    if (r < 1000.0) {
        std::snprintf(text, sizeof text, "%.1f  ms", r);
    } else {
        const auto k = static_cast<std::int32_t>(r / 1000.0);
        const double m = r - 1000.0 * k;
        const char* format = m < 10.0    ? "%" PRId32 ",00%.1f  ms"
                             : m < 100.0 ? "%" PRId32 ",0%.1f  ms"
                                         : "%" PRId32 ",%.1f  ms";
        std::snprintf(text, sizeof text, format, k, m);
    }
    return text;
}

TEST(ValueDisplayTexts, SlopeMatchesTheThousandsCountFormBelowTwoToThe31) {
    std::mt19937 random(4);
    std::uniform_real_distribution<float> anyValue(0.0f, 846.0f);
    std::uniform_real_distribution<float> inRange(0.0f, 1.0f);
    for (int i = 0; i < 100000; ++i) {
        const float value = (i % 2 == 0) ? inRange(random) : anyValue(random);
        ASSERT_EQ(convert(kParameters[kSlope].readoutText, value), slopeByThousandsCount(value)) << value;
    }
}

TEST(ValueDisplayTexts, SlopeBeyondTwoToThe31AndNotFinite) {
    // 846.0 gives 2,147,094,800 ms, the last thousands that fit 32 bits; from 847 on the count grows past
    // them.
    EXPECT_EQ(convert(kParameters[kSlope].readoutText, 847.0f), "2152227,000.0  ms");
    const std::string largest = convert(kParameters[kSlope].readoutText, FLT_MAX);
    EXPECT_EQ(largest.substr(0, 8), "34737622") << largest; // 3.47e80 ms, every digit written
    EXPECT_EQ(largest.find(','), largest.size() - 10);
    EXPECT_EQ(largest.substr(largest.size() - 4), "  ms");
    EXPECT_EQ(convert(kParameters[kSlope].readoutText, std::numeric_limits<float>::infinity()), "inf  ms");
    EXPECT_EQ(convert(kParameters[kSlope].readoutText, std::numeric_limits<float>::quiet_NaN()), "nan  ms");
    EXPECT_EQ(convert(kParameters[kSlope].readoutText, -std::numeric_limits<float>::quiet_NaN()), "nan  ms");
}

TEST(ValueDisplayTexts, FloorOutsideTheRange) {
    EXPECT_EQ(convert(kParameters[kFloor].readoutText, 0.99999f), "-0.0  dB");
    EXPECT_EQ(convert(kParameters[kFloor].readoutText, -0.5f), "-oo  dB");
    EXPECT_EQ(convert(kParameters[kFloor].readoutText, -0.0f), "-oo  dB");
    EXPECT_EQ(convert(kParameters[kFloor].readoutText, std::numeric_limits<float>::quiet_NaN()), "-oo  dB");
    EXPECT_EQ(convert(kParameters[kFloor].readoutText, std::numeric_limits<float>::denorm_min()),
              "-2691.2  dB");
}

TEST(ValueDisplayTexts, InfluenceOfTheMostNegativeFloatIsTheLongestText) {
    const std::string text = convert(kParameters[kVelocityInfluence].readoutText, -FLT_MAX);
    EXPECT_EQ(text.substr(0, 4), "-340");
    EXPECT_EQ(text.substr(text.size() - 4), ".0 %");
    EXPECT_LT(text.size(), 50u);
}

} // namespace
} // namespace keyhold
