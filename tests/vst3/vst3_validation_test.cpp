// The VST3 bundle driven as a validator drives a plug-in, through its exported entry points: every sample
// rate and block size, re-activation, the parameters' texts and defaults, events the plug-in must pass over,
// and states that are not ours in each of the three calls that take one. Audio is held bit for bit against
// the VST 2 build and must always be finite and never subnormal.
#include "validation_plan.h"
#include "vst2_reference.h"
#include "vst3_host.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace keyhold::vst3test {
namespace {

using namespace keyhold::validation;

struct Render {
    std::vector<float> left, right;
};

// Renders the plan through a started instance; `extra` events join the second block's.
Render renderVst3(Vst3Instance& plugin, const std::vector<PlannedBlock>& plan, const std::vector<float>& left,
                  const std::vector<float>& right, const std::vector<Event>& extra = {},
                  const std::vector<std::pair<ParamID, double>>& extraChanges = {}) {
    Render out{std::vector<float>(left.size()), std::vector<float>(right.size())};
    std::size_t start = 0;
    for (std::size_t b = 0; b < plan.size(); ++b) {
        const PlannedBlock& block = plan[b];
        EventList events;
        ParameterChanges changes;
        if (block.setsValues) {
            for (ParamID id = 0; id < 3; ++id) {
                changes.add(id, 0, block.values[id]);
            }
        }
        for (const PlannedNote& note : block.notes) {
            if (note.on) {
                events.noteOn(static_cast<int32>(note.offset), note.key, note.velocity);
            } else {
                events.noteOff(static_cast<int32>(note.offset), note.key);
            }
        }
        if (b == 1) {
            events.events.insert(events.events.end(), extra.begin(), extra.end());
            for (const auto& [id, value] : extraChanges) {
                changes.add(id, 32, value);
            }
        }
        const float* in[2] = {left.data() + start, right.data() + start};
        float* to[2] = {out.left.data() + start, out.right.data() + start};
        EXPECT_EQ(plugin.process(in, to, static_cast<int32>(block.frames), &events, &changes), kResultOk);
        start += block.frames;
    }
    return out;
}

Render renderReference(Vst2Reference& reference, const std::vector<PlannedBlock>& plan,
                       const std::vector<float>& left, const std::vector<float>& right) {
    Render out{std::vector<float>(left.size()), std::vector<float>(right.size())};
    std::size_t start = 0;
    for (const PlannedBlock& block : plan) {
        if (block.setsValues) {
            for (int i = 0; i < 3; ++i) {
                reference.setParameter(i, block.values[i]);
            }
        }
        std::vector<Note> notes;
        for (const PlannedNote& note : block.notes) {
            notes.push_back({static_cast<std::int32_t>(note.offset), note.on, note.key, note.velocity});
        }
        const float* in[2] = {left.data() + start, right.data() + start};
        float* to[2] = {out.left.data() + start, out.right.data() + start};
        reference.process(in, to, static_cast<std::int32_t>(block.frames), notes);
        start += block.frames;
    }
    return out;
}

void expectSameAndClean(const Render& got, const Render& expected) {
    EXPECT_EQ(firstBadSample(got.left), "");
    EXPECT_EQ(firstBadSample(got.right), "");
    const std::size_t l = firstDifference(got.left, expected.left);
    const std::size_t r = firstDifference(got.right, expected.right);
    EXPECT_EQ(l, expected.left.size()) << "left differs from the VST 2 path at sample " << l;
    EXPECT_EQ(r, expected.right.size()) << "right differs from the VST 2 path at sample " << r;
}

class Vst3Validation : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(module.load(bundleLibrary(KEYHOLD_VST3_BUNDLE))) << module.error(); }
    Vst3Module module;
};

// ---- rates and block sizes
// ---------------------------------------------------------------------------------

class Vst3RatesAndBlocks : public Vst3Validation, public ::testing::WithParamInterface<double> {};

TEST_P(Vst3RatesAndBlocks, RenderAsTheVst2PathDoes) {
    const double rate = GetParam();
    for (const std::uint32_t blockSize : blockSizes()) {
        SCOPED_TRACE(blockSize != 0 ? std::to_string(blockSize) + "-frame blocks" : "random blocks");
        const std::vector<PlannedBlock> plan =
            planBlocks(blockSize, static_cast<std::uint32_t>(rate) + blockSize, 24000);
        const std::size_t frames = totalFrames(plan);
        const std::vector<float> left = noise(frames, 1), right = noise(frames, 2);

        Vst3Instance plugin(module.factory());
        ASSERT_TRUE(plugin.ready());
        ASSERT_TRUE(plugin.start(rate, static_cast<int32>(blockSize != 0 ? blockSize : kLargestBlock)));
        const Render got = renderVst3(plugin, plan, left, right);
        Vst2Reference reference;
        ASSERT_TRUE(reference.open(KEYHOLD_VST2_PLUGIN, static_cast<float>(rate)));
        expectSameAndClean(got, renderReference(reference, plan, left, right));
    }
}

INSTANTIATE_TEST_SUITE_P(Sweep, Vst3RatesAndBlocks, ::testing::ValuesIn(sampleRates()),
                         [](const auto& info) { return rateName(info.param); });

// ---- re-activation
// -----------------------------------------------------------------------------------------

struct Restart {
    const char* name;
    double firstRate;
    std::uint32_t firstBlock;
    double secondRate;
    std::uint32_t secondBlock;
};
void PrintTo(const Restart& restart, std::ostream* out) {
    *out << restart.name;
}

class Vst3Restarts : public Vst3Validation, public ::testing::WithParamInterface<Restart> {};

// Switched off and set up again: the values stay, the notes and ramps go, as in the VST 2 path switched off,
// given the new rate and switched on.
TEST_P(Vst3Restarts, StartAfreshAtTheNewRateKeepingTheValues) {
    const Restart& r = GetParam();
    const std::vector<PlannedBlock> first = planBlocks(r.firstBlock, 21, 8000);
    std::vector<PlannedBlock> second = planBlocks(r.secondBlock, 22, 8000);
    second.front().setsValues = false;
    const std::size_t firstFrames = totalFrames(first), secondFrames = totalFrames(second);
    const std::vector<float> left = noise(firstFrames, 3), right = noise(firstFrames, 4);
    const std::vector<float> left2 = noise(secondFrames, 5), right2 = noise(secondFrames, 6);

    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.ready());
    ASSERT_TRUE(plugin.start(r.firstRate, static_cast<int32>(r.firstBlock)));
    Vst2Reference reference;
    ASSERT_TRUE(reference.open(KEYHOLD_VST2_PLUGIN, static_cast<float>(r.firstRate)));
    expectSameAndClean(renderVst3(plugin, first, left, right),
                       renderReference(reference, first, left, right));

    ASSERT_EQ(plugin.processor->setProcessing(false), kResultOk);
    ASSERT_EQ(plugin.component->setActive(false), kResultOk);
    ASSERT_TRUE(plugin.start(r.secondRate, static_cast<int32>(r.secondBlock)));
    reference.changeSampleRate(static_cast<float>(r.secondRate));
    expectSameAndClean(renderVst3(plugin, second, left2, right2),
                       renderReference(reference, second, left2, right2));
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, Vst3Restarts,
                         ::testing::Values(Restart{"SameRate", 48000.0, 512, 48000.0, 512},
                                           Restart{"Up", 44100.0, 512, 768000.0, kLargestBlock},
                                           Restart{"Down", 768000.0, kLargestBlock, 1000.0, 1},
                                           Restart{"Fractional", 22050.5, 17, 88200.25, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- parameters
// ------------------------------------------------------------------------------------------------

TEST_F(Vst3Validation, EveryParametersTextReadsBackToTheSameTextAndDefaultsAreTheInitialValues) {
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.ready());
    IEditController* controller = plugin.controller;
    Vst2Reference reference;
    ASSERT_TRUE(reference.open(KEYHOLD_VST2_PLUGIN, 44100.0f));
    const int32 count = controller->getParameterCount();
    ASSERT_GE(count, 3);
    for (int32 index = 0; index < count; ++index) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(index, info), kResultOk);
        SCOPED_TRACE(narrow(info.title));
        EXPECT_EQ(controller->getParamNormalized(info.id), info.defaultNormalizedValue);
        EXPECT_GE(info.defaultNormalizedValue, 0.0);
        EXPECT_LE(info.defaultNormalizedValue, 1.0);
        if (info.id < 3) {
            EXPECT_EQ(static_cast<float>(info.defaultNormalizedValue),
                      reference.parameter(static_cast<int>(info.id)));
        }
        std::vector<double> values = {info.defaultNormalizedValue};
        for (int step = 0; step <= 64; ++step) {
            values.push_back(step / 64.0);
        }
        for (const double value : values) {
            String128 text{};
            if (controller->getParamStringByValue(info.id, value, text) != kResultOk) {
                ADD_FAILURE() << "no text for " << value;
                continue;
            }
            ParamValue parsed = -1.0;
            ASSERT_EQ(controller->getParamValueByString(info.id, text, parsed), kResultOk) << narrow(text);
            EXPECT_GE(parsed, 0.0) << narrow(text);
            EXPECT_LE(parsed, 1.0) << narrow(text);
            String128 again{};
            ASSERT_EQ(controller->getParamStringByValue(info.id, parsed, again), kResultOk);
            EXPECT_EQ(narrow(again), narrow(text)) << value;
        }
    }
}

// ---- events the plug-in passes over
// ----------------------------------------------------------------------------

Event noteEvent(uint16 type, int pitch, int channel = 0, int32 bus = 0) {
    Event event{};
    event.busIndex = bus;
    event.sampleOffset = 32;
    event.type = type;
    event.noteOn.channel = static_cast<int16>(channel); // the note-off record starts the same way
    event.noteOn.pitch = static_cast<int16>(pitch);
    if (type == Event::kNoteOnEvent) {
        event.noteOn.velocity = 1.0f;
        event.noteOn.noteId = -1;
    } else {
        event.noteOff.noteId = -1;
    }
    return event;
}

struct Ignored {
    const char* name;
    std::vector<Event> events;
    std::vector<std::pair<ParamID, double>> changes;
};
void PrintTo(const Ignored& ignored, std::ostream* out) {
    *out << ignored.name;
}

class Vst3IgnoredEvents : public Vst3Validation, public ::testing::WithParamInterface<Ignored> {};

// A gate with key 60 held and the floor at half level; the events come in the second block and must change
// nothing.
TEST_P(Vst3IgnoredEvents, ChangeNothing) {
    constexpr std::uint32_t kFrames = 256;
    const std::vector<float> left = noise(3 * kFrames, 7), right = noise(3 * kFrames, 8);
    const PlannedBlock first{kFrames, true, {0.1f, 0.0f, 0.5f}, {{0, true, 60, 64}}};
    const std::vector<PlannedBlock> plan = {first, {kFrames, false, {}, {}}, {kFrames, false, {}, {}}};
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.ready());
    ASSERT_TRUE(plugin.start(48000.0, kFrames));
    const Render got = renderVst3(plugin, plan, left, right, GetParam().events, GetParam().changes);
    Vst2Reference reference;
    ASSERT_TRUE(reference.open(KEYHOLD_VST2_PLUGIN, 48000.0f));
    expectSameAndClean(got, renderReference(reference, plan, left, right));
}

constexpr uint16 kPolyPressureEvent = 3; // a core event type the gate has no use for

INSTANTIATE_TEST_SUITE_P(
    Events, Vst3IgnoredEvents,
    ::testing::Values(Ignored{"NoteOnOfAnotherBus", {noteEvent(Event::kNoteOnEvent, 61, 0, 1)}, {}},
                      Ignored{"NoteOffOfAnotherBus", {noteEvent(Event::kNoteOffEvent, 60, 0, 1)}, {}},
                      Ignored{"NoteOnOfNoPitch", {noteEvent(Event::kNoteOnEvent, -1)}, {}},
                      Ignored{"NoteOnAboveThePitches", {noteEvent(Event::kNoteOnEvent, 128)}, {}},
                      Ignored{"NoteOnOfNoChannel", {noteEvent(Event::kNoteOnEvent, 61, 16)}, {}},
                      Ignored{"PolyPressure", {noteEvent(kPolyPressureEvent, 60)}, {}},
                      Ignored{"UnknownType", {noteEvent(999, 60)}, {}},
                      Ignored{"ChangeOfNoParameter", {}, {{0x7FFFFFF0u, 1.0}}},
                      Ignored{"ChangeOfTheLastId", {}, {{0xFFFFFFFFu, 0.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- states that are not ours
// ------------------------------------------------------------------------------

TEST_F(Vst3Validation, EmptyAndRandomStatesAreRefusedByEveryCallAndChangeNothing) {
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.ready());
    ASSERT_TRUE(plugin.start(44100.0, 64));
    ParameterChanges changes;
    changes.add(0, 0, 0.25);
    changes.add(2, 0, 0.75);
    std::vector<float> left(64), right(64);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};
    ASSERT_EQ(plugin.process(in, out, 64, nullptr, &changes), kResultOk);
    MemoryStream saved;
    ASSERT_EQ(plugin.component->getState(&saved), kResultOk);
    MemoryStream toController(saved.bytes);
    ASSERT_EQ(plugin.controller->setComponentState(&toController), kResultOk);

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
        MemoryStream a(bytes), b(bytes), c(bytes);
        EXPECT_EQ(plugin.component->setState(&a), kResultFalse);
        EXPECT_EQ(plugin.controller->setComponentState(&b), kResultFalse);
        EXPECT_EQ(plugin.controller->setState(&c), kResultFalse);
        MemoryStream component, controller;
        ASSERT_EQ(plugin.component->getState(&component), kResultOk);
        ASSERT_EQ(plugin.controller->getState(&controller), kResultOk);
        EXPECT_EQ(component.bytes, saved.bytes);
        EXPECT_EQ(controller.bytes, saved.bytes);
    }
}

} // namespace
} // namespace keyhold::vst3test
