// The bundle loaded through lilv as a validator drives it: every sample rate from 1 kHz to 768 kHz and every
// block size from 1 to 16384 frames, fixed and random, with notes and control changes. Each render equals the
// VST 2 module's to the bit and is always finite and never subnormal.
#include "lv2_hosts.h"
#include "validation_plan.h"

#include "lv2/port_values.h"

#include <gtest/gtest.h>

#include <string>

namespace keyhold::lv2::testing {
namespace {

using namespace keyhold::validation;

class Lv2RatesAndBlocks : public ::testing::TestWithParam<double> {};

TEST_P(Lv2RatesAndBlocks, RenderAsTheVst2PathDoes) {
    const double rate = GetParam();
    for (const std::uint32_t blockSize : blockSizes()) {
        SCOPED_TRACE(blockSize != 0 ? std::to_string(blockSize) + "-frame blocks" : "random blocks");
        const std::vector<PlannedBlock> plan =
            planBlocks(blockSize, static_cast<std::uint32_t>(rate) + blockSize, 24000);
        const std::size_t frames = totalFrames(plan);
        const std::vector<float> left = noise(frames, 1), right = noise(frames, 2);
        Lv2World world;
        Lv2Gate lv2(world, rate);
        VstGate vst(static_cast<float>(rate));
        ASSERT_TRUE(lv2.isValid());
        ASSERT_TRUE(vst.isValid());
        lv2.activate();

        std::vector<float> got0(frames), got1(frames), expected0(frames), expected1(frames);
        std::size_t start = 0;
        for (const PlannedBlock& block : plan) {
            if (block.setsValues) {
                // The port value that shows each planned value, and the value that port value stands for.
                for (std::int32_t i = 0; i < 3; ++i) {
                    const float portValue = portValueForParameter(i, block.values[i]);
                    lv2.setControl(i, portValue);
                    vst.setParameter(i, parameterForPortValue(i, portValue));
                }
            }
            std::vector<MidiMessage> midi;
            for (const PlannedNote& note : block.notes) {
                midi.push_back({static_cast<std::uint8_t>(note.on ? 0x90 : 0x80),
                                static_cast<std::uint8_t>(note.key),
                                static_cast<std::uint8_t>(note.on ? note.velocity : 0), note.offset});
            }
            lv2.events().clear();
            for (const MidiMessage& message : midi) {
                lv2.events().addMidi(message);
            }
            const auto n = static_cast<std::int32_t>(block.frames);
            vst.run(midi, left.data() + start, right.data() + start, expected0.data() + start,
                    expected1.data() + start, n);
            lv2.run(left.data() + start, right.data() + start, got0.data() + start, got1.data() + start,
                    block.frames);
            start += block.frames;
        }
        EXPECT_EQ(firstBadSample(got0), "");
        EXPECT_EQ(firstBadSample(got1), "");
        const std::size_t l = firstDifference(got0, expected0), r = firstDifference(got1, expected1);
        EXPECT_EQ(l, frames) << "left differs from the VST 2 path at sample " << l;
        EXPECT_EQ(r, frames) << "right differs from the VST 2 path at sample " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(Sweep, Lv2RatesAndBlocks, ::testing::ValuesIn(sampleRates()),
                         [](const auto& info) { return rateName(info.param); });

} // namespace
} // namespace keyhold::lv2::testing
