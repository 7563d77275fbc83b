// Every format driven as a validator drives a plug-in, through its exported entry points: every sample rate
// and block size, reset and re-activation, the parameters' texts and defaults, and states that are not ours.
// Audio is held bit for bit against the VST 2 build and must always be finite and never subnormal. What
// only one format has (its events, buses and ports) is checked in that format's own suite.
#include "core/parameters.h"
#include "format_driver.h"
#include "validation_plan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace keyhold::testing {

namespace {

using namespace keyhold::validation;

struct Renders {
    Render got, expected;
};

// Renders the plan through the format and, given what the format carried of its values and MIDI, through
// the VST 2 path.
Renders renderPlan(FormatDriver& plugin, FormatDriver& reference, const std::vector<PlannedBlock>& plan,
                   const std::vector<float>& left, const std::vector<float>& right) {
    Renders out{{std::vector<float>(left.size()), std::vector<float>(right.size())},
                {std::vector<float>(left.size()), std::vector<float>(right.size())}};
    std::size_t start = 0;
    for (const PlannedBlock& block : plan) {
        if (block.setsValues) {
            for (int i = 0; i < kNumParams; ++i) {
                plugin.setParameter(i, block.values[i]);
                reference.setParameter(i, plugin.carried(i, block.values[i]));
            }
        }
        std::vector<MidiMessage> midi;
        for (const PlannedNote& note : block.notes) {
            midi.push_back({static_cast<std::uint8_t>(note.on ? 0x90 : 0x80),
                            static_cast<std::uint8_t>(note.key),
                            static_cast<std::uint8_t>(note.on ? note.velocity : 0),
                            static_cast<std::int32_t>(note.offset)});
        }
        plugin.sendMidi(midi.data(), static_cast<int>(midi.size()));
        const std::vector<MidiMessage> delivered = plugin.delivered();
        reference.sendMidi(delivered.data(), static_cast<int>(delivered.size()));
        const float* in[2] = {left.data() + start, right.data() + start};
        float* got[2] = {out.got.left.data() + start, out.got.right.data() + start};
        float* expected[2] = {out.expected.left.data() + start, out.expected.right.data() + start};
        EXPECT_TRUE(plugin.render(in, got, block.frames));
        reference.render(in, expected, block.frames);
        start += block.frames;
    }
    return out;
}

void expectSameAndClean(const Renders& renders) {
    keyhold::validation::expectSameAndClean(renders.got, renders.expected);
}

// The formats held against the VST 2 path, with `trait`.
std::vector<Format> heldAgainstVst2(bool Format::*trait = nullptr) {
    std::vector<Format> chosen;
    for (const Format& format : formats()) {
        if (!format.isReference && (trait == nullptr || format.*trait)) {
            chosen.push_back(format);
        }
    }
    return chosen;
}

std::string nameOf(const ::testing::TestParamInfo<Format>& info) {
    return info.param.name;
}

// ---- rates and block sizes
// ---------------------------------------------------------------------------------

class RatesAndBlocks : public ::testing::TestWithParam<std::tuple<Format, double>> {};

TEST_P(RatesAndBlocks, RenderAsTheVst2PathDoes) {
    const auto& [format, rate] = GetParam();
    for (const std::uint32_t blockSize : blockSizes()) {
        SCOPED_TRACE(blockSize != 0 ? std::to_string(blockSize) + "-frame blocks" : "random blocks");
        const std::vector<PlannedBlock> plan =
            planBlocks(blockSize, static_cast<std::uint32_t>(rate) + blockSize, 24000);
        const std::size_t frames = totalFrames(plan);
        const std::vector<float> left = noise(frames, 1), right = noise(frames, 2);

        const auto plugin = format.make();
        const auto reference = makeVst2Driver();
        ASSERT_EQ(plugin->open(rate, blockSize != 0 ? blockSize : kLargestBlock), "");
        ASSERT_EQ(reference->open(static_cast<float>(rate), kLargestBlock), "");
        expectSameAndClean(renderPlan(*plugin, *reference, plan, left, right));
    }
}

INSTANTIATE_TEST_SUITE_P(Sweep, RatesAndBlocks,
                         ::testing::Combine(::testing::ValuesIn(heldAgainstVst2()),
                                            ::testing::ValuesIn(sampleRates())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    rateName(std::get<1>(info.param));
                         });

// ---- reset and re-activation
// -------------------------------------------------------------------------------

struct Restart {
    const char* name;
    double firstRate;
    std::uint32_t firstBlock;
    double secondRate; // re-activated at this rate, or reset (not re-activated) when 0
    std::uint32_t secondBlock;
};

void PrintTo(const Restart& restart, std::ostream* out) {
    *out << restart.name;
}

const Restart kRestarts[] = {
    {"Reset", 48000.0, 512, 0.0, 512},
    {"SameRate", 48000.0, 512, 48000.0, 512},
    {"SameRateOtherBlocks", 48000.0, 1, 48000.0, 4096},
    {"Up", 44100.0, 512, 768000.0, kLargestBlock},
    {"Down", 768000.0, kLargestBlock, 1000.0, 1},
    {"Fractional", 22050.5, 17, 88200.25, 64},
};

class Restarts : public ::testing::TestWithParam<std::tuple<Format, Restart>> {};

// The values stay, the notes and ramps go, and the second run renders what the VST 2 path renders when the
// host switches it off, sets the new rate and switches it on.
TEST_P(Restarts, StartAfreshAtTheNewRateKeepingTheValues) {
    const auto& [format, r] = GetParam();
    const std::vector<PlannedBlock> first = planBlocks(r.firstBlock, 11, 8000);
    std::vector<PlannedBlock> second = planBlocks(r.secondBlock, 12, 8000);
    second.front().setsValues = false; // the values set before must still hold
    const std::size_t firstFrames = totalFrames(first), secondFrames = totalFrames(second);
    const std::vector<float> left = noise(firstFrames, 3), right = noise(firstFrames, 4);
    const std::vector<float> left2 = noise(secondFrames, 5), right2 = noise(secondFrames, 6);

    const auto plugin = format.make();
    const auto reference = makeVst2Driver();
    ASSERT_EQ(plugin->open(r.firstRate, r.firstBlock), "");
    ASSERT_EQ(reference->open(static_cast<float>(r.firstRate), r.firstBlock), "");
    expectSameAndClean(renderPlan(*plugin, *reference, first, left, right));

    if (r.secondRate == 0.0) {
        plugin->reset();
        reference->reset();
    } else {
        ASSERT_TRUE(plugin->restart(r.secondRate, r.secondBlock));
        ASSERT_TRUE(reference->restart(static_cast<float>(r.secondRate), r.secondBlock));
    }
    expectSameAndClean(renderPlan(*plugin, *reference, second, left2, right2));
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, Restarts,
                         ::testing::Combine(::testing::ValuesIn(heldAgainstVst2(&Format::restarts)),
                                            ::testing::ValuesIn(kRestarts)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// ---- parameters
// ------------------------------------------------------------------------------------------------

class HostTexts : public ::testing::TestWithParam<Format> {};

TEST_P(HostTexts, EveryParametersTextReadsBackToTheSameTextAndDefaultsAreTheInitialValues) {
    const auto plugin = GetParam().make();
    const auto reference = makeVst2Driver();
    ASSERT_EQ(plugin->open(44100.0, 4096), "");
    ASSERT_EQ(reference->open(44100.0, 4096), "");
    const std::vector<DriverParameter> parameters = plugin->parameters();
    ASSERT_GE(parameters.size(), 3u);
    for (const DriverParameter& info : parameters) {
        SCOPED_TRACE(info.name);
        const std::optional<double> current = plugin->value(info.id);
        ASSERT_TRUE(current.has_value());
        EXPECT_EQ(*current, info.defaultValue);
        EXPECT_GE(info.defaultValue, info.minimum);
        EXPECT_LE(info.defaultValue, info.maximum);
        if (info.id < kNumParams) {
            EXPECT_EQ(static_cast<float>(info.defaultValue), static_cast<float>(*reference->value(info.id)));
        }
        std::vector<double> values = {info.minimum, info.maximum, info.defaultValue};
        for (int step = 1; step < 64; ++step) {
            values.push_back(info.minimum + (info.maximum - info.minimum) * step / 64.0);
        }
        for (const double value : values) {
            const std::optional<std::string> text = plugin->text(info.id, value);
            ASSERT_TRUE(text.has_value()) << "no text for " << value;
            const std::optional<double> parsed = plugin->parse(info.id, *text);
            ASSERT_TRUE(parsed.has_value()) << *text;
            EXPECT_GE(*parsed, info.minimum) << *text;
            EXPECT_LE(*parsed, info.maximum) << *text;
            const std::optional<std::string> again = plugin->text(info.id, *parsed);
            ASSERT_TRUE(again.has_value()) << *parsed;
            EXPECT_EQ(*again, *text) << value;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, HostTexts, ::testing::ValuesIn(formatsWith(&Format::hostTexts)), nameOf);

// ---- states that are not ours
// ------------------------------------------------------------------------------

class ForeignStates : public ::testing::TestWithParam<Format> {};

TEST_P(ForeignStates, EmptyAndRandomStatesAreRefusedByEveryCallAndChangeNothing) {
    const auto plugin = GetParam().make();
    ASSERT_EQ(plugin->open(44100.0, 64), "");
    plugin->setParameter(kSlope, 0.25f);
    plugin->setParameter(kFloor, 0.75f);
    std::vector<float> left(64), right(64);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};
    ASSERT_TRUE(plugin->render(in, out, 64));
    const std::vector<std::vector<std::uint8_t>> saved = plugin->states();
    ASSERT_FALSE(saved.empty());
    for (const auto& state : saved) {
        EXPECT_EQ(state, saved.front()); // every part of the plug-in saves the same record
    }

    std::vector<std::vector<std::uint8_t>> states = {{}};
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        std::mt19937 random(seed);
        std::vector<std::uint8_t> bytes(1 << 20);
        for (std::uint8_t& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        states.push_back(std::move(bytes));
    }
    for (const auto& bytes : states) {
        SCOPED_TRACE(std::to_string(bytes.size()) + " bytes");
        const std::vector<bool> took = plugin->load(bytes);
        ASSERT_FALSE(took.empty());
        for (std::size_t call = 0; call < took.size(); ++call) {
            EXPECT_FALSE(took[call]) << "call " << call;
        }
        EXPECT_EQ(plugin->states(), saved);
        EXPECT_EQ(plugin->value(kSlope), 0.25);
        EXPECT_EQ(plugin->value(kFloor), 0.75);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ForeignStates, ::testing::ValuesIn(formatsWith(&Format::states)), nameOf);

} // namespace
} // namespace keyhold::testing
