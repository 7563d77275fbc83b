// The VST3 bundle driven as a validator drives a plug-in, through its exported entry points: the events of
// its own format it must pass over (another bus, no pitch, no channel, types the gate has no use for,
// changes of no parameter). Audio is held bit for bit against the VST 2 build and must always be finite and
// never subnormal. What every format is checked for (rates, block sizes, re-activation, parameter texts,
// foreign states) is in tests/validation.
#include "validation_plan.h"
#include "vst2_reference.h"
#include "vst3_host.h"

#include <gtest/gtest.h>

#include <string>

namespace keyhold::vst3test {
namespace {

using namespace keyhold::validation;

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

class Vst3Validation : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(module.load(bundleLibrary(KEYHOLD_VST3_BUNDLE))) << module.error(); }
    Vst3Module module;
};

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

} // namespace
} // namespace keyhold::vst3test
