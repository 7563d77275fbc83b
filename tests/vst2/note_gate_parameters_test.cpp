/*
 * Checks how the effect stores a parameter, reads it back and shows it as text, and how the floor
 * value becomes a gain. Tests pass values to setParameter, then compare getParameter, the display
 * text and the members the probe exposes. Tests that run through tables of values build a new
 * effect for each row, so no value carries over.
 */
#include "effect_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace keyhold {
namespace {

using testing::EffectProbe;

std::string display(NoteGateEffect& effect, VstInt32 index) {
    // Longer than the nine characters of the longest texts expected here, so a text cut at nine
    // was cut by the effect, not by this buffer.
    char text[64] = {};
    effect.getParameterDisplay(index, text);
    return text;
}

TEST(NoteGateParameters, StartAtThreeMillisecondsNoInfluenceAndNoFloor) {
    EffectProbe effect(nullptr);
    EXPECT_EQ(display(effect, kSlope), "3.000");
    EXPECT_EQ(display(effect, kVelocityInfluence), "0.000");
    EXPECT_EQ(display(effect, kFloor), "-oo");
    EXPECT_FLOAT_EQ(effect.getParameter(kSlope), 0.031622779f);
}

TEST(NoteGateParameters, ValueTexts) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        VstInt32 index;
        float value;
        const char* text;
    };
    // The slope shows 3000 times the value squared, so 0.5 gives 750. The floor shows the value
    // cubed in decibels, 60 times its base-ten logarithm, so 0.1 gives -60.0.
    const Case cases[] = {
        {kSlope, 0.0f, "0.000"},
        {kSlope, 1.0f, "3000.000"},
        {kSlope, 0.5f, "750.000"},
        {kVelocityInfluence, 0.5f, "0.500"},
        {kVelocityInfluence, 1.0f, "1.000"},
        {kFloor, 1.0f, "0.0"},
        {kFloor, 0.5f, "-18.1"},
        {kFloor, 0.25f, "-36.1"},
        {kFloor, 0.1f, "-60.0"},
        {kFloor, 0.0f, "-oo"},
        {kFloor, -0.5f, "-oo"}, // a negative gain is no gain
        // Values outside 0..1 are stored as set, and their texts cut to the room every host gives.
        {kSlope, 100.0f, "30000000."},
        {kVelocityInfluence, 1e30f, "100000001"},
        {kFloor, inf, "inf"},
    };
    for (const Case& c : cases) {
        EffectProbe effect(nullptr);
        effect.setParameter(c.index, c.value);
        EXPECT_EQ(display(effect, c.index), c.text) << "index " << c.index << " value " << c.value;
    }
}

TEST(NoteGateParameters, FloorGainIsTheCubeRoundedOnce) {
    const float values[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.7f, 1.0f, 0.3333333f};
    for (float value : values) {
        EffectProbe effect(nullptr);
        effect.setParameter(kFloor, value);
        const double v = value;
        // Cubing in float would round after each multiplication and could miss the last bit, which
        // this exact comparison would catch.
        EXPECT_EQ(effect.floorGain.load(), static_cast<float>(v * v * v)) << value;
        EXPECT_EQ(effect.getParameter(kFloor), value) << "reads back the floor, not its gain";
    }
    EffectProbe effect(nullptr);
    effect.setParameter(kFloor, 0.25f);
    EXPECT_EQ(effect.floorGain.load(), 0.015625f);
}

TEST(NoteGateParameters, IndicesOutsideTheTable) {
    EffectProbe effect(nullptr);
    effect.setParameter(kSlope, 0.2f);
    effect.setParameter(kVelocityInfluence, 0.4f);
    effect.setParameter(kFloor, 0.6f);
    const float gain = effect.floorGain.load();

    // The three stored values differ, so reading 0.2 shows that the index falls back to the slope;
    // the checks below show that 0.9 was stored nowhere.
    for (VstInt32 index : {-1, 3, 1000}) {
        effect.setParameter(index, 0.9f);
        EXPECT_EQ(effect.getParameter(index), 0.2f) << "reads the slope for " << index;
    }
    EXPECT_EQ(effect.slope.load(), 0.2f);
    EXPECT_EQ(effect.velocityInfluence.load(), 0.4f);
    EXPECT_EQ(effect.floor.load(), 0.6f);
    EXPECT_EQ(effect.floorGain.load(), gain);
    EXPECT_EQ(effect.getParameter(kVelocityInfluence), 0.4f);
}

} // namespace
} // namespace keyhold
