// Keyhold.clap driven as a validator drives a plug-in, through its exported clap_entry: the events of its own
// format it must pass over (another event space or port, no parameter, types the gate has no use for) and
// note-offs with wildcard keys, note ids, ports and channels. Audio is held bit for bit against the VST 2
// build and must always be finite and never subnormal. What every format is checked for (rates, block
// sizes, reset and re-activation, parameter texts, foreign states) is in tests/validation.
#include "clap_test_host.h"
#include "validation_plan.h"
#include "vst2_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace keyhold::testing;
using namespace keyhold::validation;

std::vector<MidiBytes> referenceEvents(const PlannedBlock& block) {
    std::vector<MidiBytes> events;
    for (const PlannedNote& note : block.notes) {
        events.push_back(
            {static_cast<std::int32_t>(note.offset), static_cast<std::uint8_t>(note.on ? 0x90 : 0x80),
             static_cast<std::uint8_t>(note.key), static_cast<std::uint8_t>(note.on ? note.velocity : 0)});
    }
    return events;
}

Render renderReference(Vst2Reference& reference, const std::vector<PlannedBlock>& plan,
                       const std::vector<float>& left, const std::vector<float>& right) {
    Render out{std::vector<float>(left.size()), std::vector<float>(right.size())};
    const float* in[2] = {left.data(), right.data()};
    float* to[2] = {out.left.data(), out.right.data()};
    std::int32_t start = 0;
    for (const PlannedBlock& block : plan) {
        if (block.setsValues) {
            for (int i = 0; i < 3; ++i) {
                reference.setParameter(i, block.values[i]);
            }
        }
        reference.render(referenceEvents(block), in, to, start, static_cast<std::int32_t>(block.frames));
        start += static_cast<std::int32_t>(block.frames);
    }
    return out;
}

class ClapValidation : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library.load(KEYHOLD_CLAP_PATH)) << library.error(); }
    ClapLibrary library;
    TestHost host;
};

// ---- events the plug-in passes over
// ----------------------------------------------------------------------------

AnyEvent inSpace(AnyEvent event, std::uint16_t space) {
    event.header.space_id = space;
    return event;
}

AnyEvent onPort(AnyEvent event, std::int16_t port) {
    if (event.header.type == CLAP_EVENT_MIDI) {
        event.midi.port_index = static_cast<std::uint16_t>(port);
    } else {
        event.note.port_index = port;
    }
    return event;
}

AnyEvent ofType(AnyEvent event, std::uint16_t type) {
    event.header.type = type;
    return event;
}

// Core event types the gate has no use for.
constexpr std::uint16_t kNoteExpression = 4, kParamMod = 6, kTransport = 9;

struct Ignored {
    const char* name;
    AnyEvent event;
};
void PrintTo(const Ignored& ignored, std::ostream* out) {
    *out << ignored.name;
}

class ClapIgnoredEvents : public ClapValidation, public ::testing::WithParamInterface<Ignored> {};

// A gate with key 60 held and the floor at half level; the event comes in the second block and must change
// nothing.
TEST_P(ClapIgnoredEvents, ChangeNothing) {
    constexpr std::uint32_t kFrames = 256;
    const std::vector<float> left = noise(3 * kFrames, 7), right = noise(3 * kFrames, 8);
    ClapInstance instance(library, host);
    ASSERT_TRUE(instance.activate(48000.0, kFrames));
    ASSERT_TRUE(instance.plugin()->start_processing(instance.plugin()));
    Render got{std::vector<float>(3 * kFrames), std::vector<float>(3 * kFrames)};
    for (std::uint32_t block = 0; block < 3; ++block) {
        std::vector<AnyEvent> events;
        if (block == 0) {
            events = {paramEvent(0, keyhold::kSlope, 0.1), paramEvent(0, keyhold::kFloor, 0.5),
                      noteEvent(CLAP_EVENT_NOTE_ON, 0, 60, 0.5)};
        } else if (block == 1) {
            events = {GetParam().event};
        }
        InputEvents in(events);
        float* inputs[2] = {const_cast<float*>(left.data()) + block * kFrames,
                            const_cast<float*>(right.data()) + block * kFrames};
        float* outputs[2] = {got.left.data() + block * kFrames, got.right.data() + block * kFrames};
        instance.process(inputs, outputs, kFrames, in.events(), nullptr);
    }
    Vst2Reference reference(KEYHOLD_VST2_PATH, 48000.0f);
    PlannedBlock first{kFrames, true, {0.1f, 0.0f, 0.5f}, {{0, true, 60, 64}}};
    const std::vector<PlannedBlock> plan = {first, {kFrames, false, {}, {}}, {kFrames, false, {}, {}}};
    expectSameAndClean(got, renderReference(reference, plan, left, right));
}

const Ignored kIgnored[] = {
    {"NoteOnInAnotherSpace", inSpace(noteEvent(CLAP_EVENT_NOTE_ON, 32, 61, 1.0), 1)},
    {"NoteOffInAnotherSpace", inSpace(noteEvent(CLAP_EVENT_NOTE_OFF, 32, 60, 0.0), 77)},
    {"MidiInAnotherSpace", inSpace(midiEvent(32, 0x80, 60, 0), 1)},
    {"ParamInAnotherSpace", inSpace(paramEvent(32, keyhold::kFloor, 1.0), 1)},
    {"NoteOnForAnotherPort", onPort(noteEvent(CLAP_EVENT_NOTE_ON, 32, 61, 1.0), 1)},
    {"NoteOffForAnotherPort", onPort(noteEvent(CLAP_EVENT_NOTE_OFF, 32, 60, 0.0), 3)},
    {"MidiForAnotherPort", onPort(midiEvent(32, 0x80, 60, 0), 1)},
    {"ParamOfNoParameter", paramEvent(32, 3, 1.0)},
    {"ParamOfTheLastId", paramEvent(32, 0xFFFFFFFFu, 1.0)},
    {"NoteOnOfNoKey", noteEvent(CLAP_EVENT_NOTE_ON, 32, -1, 1.0)},
    {"NoteOnAboveTheKeys", noteEvent(CLAP_EVENT_NOTE_ON, 32, 128, 1.0)},
    {"NoteExpression", ofType(noteEvent(CLAP_EVENT_NOTE_ON, 32, 60, 1.0), kNoteExpression)},
    {"ParamModulation", ofType(paramEvent(32, keyhold::kFloor, 1.0), kParamMod)},
    {"Transport", ofType(noteEvent(CLAP_EVENT_NOTE_OFF, 32, 60, 0.0), kTransport)},
    {"UnknownType", ofType(noteEvent(CLAP_EVENT_NOTE_OFF, 32, 60, 0.0), 999)},
};

INSTANTIATE_TEST_SUITE_P(Events, ClapIgnoredEvents, ::testing::ValuesIn(kIgnored),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- wildcard notes
// --------------------------------------------------------------------------------------------

struct Wildcard {
    const char* name;
    std::int32_t noteId;
    std::int16_t port, channel, key;
    std::vector<int> released; // of the held keys 60 (id 7), 61 (id 8, channel 1) and 62 (from MIDI)
};
void PrintTo(const Wildcard& wildcard, std::ostream* out) {
    *out << wildcard.name;
}

class ClapWildcardNotes : public ClapValidation, public ::testing::WithParamInterface<Wildcard> {};

// The note-off comes in the second block; in the third, a note-off with every field a wildcard lets go of
// what is still held, and of nothing else.
TEST_P(ClapWildcardNotes, ReleaseTheHeldKeysTheyName) {
    const Wildcard& w = GetParam();
    constexpr std::uint32_t kFrames = 256;
    const std::vector<float> left = noise(4 * kFrames, 9), right = noise(4 * kFrames, 10);
    AnyEvent first = noteEvent(CLAP_EVENT_NOTE_ON, 0, 60, 1.0);
    first.note.note_id = 7;
    AnyEvent second = noteEvent(CLAP_EVENT_NOTE_ON, 2, 61, 1.0, 1);
    second.note.note_id = 8;
    AnyEvent off = noteEvent(CLAP_EVENT_NOTE_OFF, 40, w.key, 0.0, w.channel);
    off.note.note_id = w.noteId;
    off.note.port_index = w.port;
    AnyEvent rest = noteEvent(CLAP_EVENT_NOTE_OFF, 10, -1, 0.0, -1);
    rest.note.port_index = -1;
    const std::vector<AnyEvent> blocks[4] = {
        {paramEvent(0, keyhold::kSlope, 0.1), first, second, midiEvent(3, 0x90, 62, 127)}, {off}, {rest}, {}};

    ClapInstance instance(library, host);
    ASSERT_TRUE(instance.activate(48000.0, kFrames));
    ASSERT_TRUE(instance.plugin()->start_processing(instance.plugin()));
    Render got{std::vector<float>(4 * kFrames), std::vector<float>(4 * kFrames)};
    for (std::uint32_t block = 0; block < 4; ++block) {
        InputEvents in(blocks[block]);
        float* inputs[2] = {const_cast<float*>(left.data()) + block * kFrames,
                            const_cast<float*>(right.data()) + block * kFrames};
        float* outputs[2] = {got.left.data() + block * kFrames, got.right.data() + block * kFrames};
        instance.process(inputs, outputs, kFrames, in.events(), nullptr);
    }

    std::vector<PlannedBlock> plan(4, PlannedBlock{kFrames, false, {}, {}});
    plan[0].setsValues = true;
    plan[0].values[0] = 0.1f;
    plan[0].notes = {{0, true, 60, 127}, {2, true, 61, 127}, {3, true, 62, 127}};
    for (const int key : {60, 61, 62}) {
        const bool now = std::find(w.released.begin(), w.released.end(), key) != w.released.end();
        plan[now ? 1 : 2].notes.push_back({now ? 40u : 10u, false, key, 0});
    }
    Vst2Reference reference(KEYHOLD_VST2_PATH, 48000.0f);
    expectSameAndClean(got, renderReference(reference, plan, left, right));
}

INSTANTIATE_TEST_SUITE_P(Notes, ClapWildcardNotes,
                         ::testing::Values(Wildcard{"EveryFieldAWildcard", -1, -1, -1, -1, {60, 61, 62}},
                                           Wildcard{"OurPortAnyChannel", -1, 0, -1, -1, {60, 61, 62}},
                                           Wildcard{"AChannelDoesNotNarrow", -1, -1, 1, -1, {60, 61, 62}},
                                           Wildcard{"ANoteId", 8, -1, -1, -1, {61}},
                                           Wildcard{"AnUnknownNoteId", 99, -1, -1, -1, {}},
                                           Wildcard{"AKeyOnAnyPortAndChannel", -1, -1, -1, 61, {61}},
                                           Wildcard{"AKeyWithAnotherNotesId", 7, -1, -1, 61, {61}},
                                           Wildcard{"AnotherPort", -1, 1, -1, -1, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A note-on of no velocity is the note-off of its key, so a later wildcard note-off finds nothing held.
TEST_F(ClapValidation, ANoteOnOfNoVelocityLetsGoOfItsKeyForWildcards) {
    constexpr std::uint32_t kFrames = 256;
    const std::vector<float> left = noise(3 * kFrames, 11), right = noise(3 * kFrames, 12);
    AnyEvent rest = noteEvent(CLAP_EVENT_NOTE_OFF, 10, -1, 0.0, -1);
    rest.note.port_index = -1;
    const std::vector<AnyEvent> blocks[3] = {
        {paramEvent(0, keyhold::kSlope, 0.1), noteEvent(CLAP_EVENT_NOTE_ON, 0, 60, 1.0)},
        {noteEvent(CLAP_EVENT_NOTE_ON, 40, 60, 0.0), noteEvent(CLAP_EVENT_NOTE_ON, 50, 64, 0.0)},
        {rest}};

    ClapInstance instance(library, host);
    ASSERT_TRUE(instance.activate(48000.0, kFrames));
    ASSERT_TRUE(instance.plugin()->start_processing(instance.plugin()));
    Render got{std::vector<float>(3 * kFrames), std::vector<float>(3 * kFrames)};
    for (std::uint32_t block = 0; block < 3; ++block) {
        InputEvents in(blocks[block]);
        float* inputs[2] = {const_cast<float*>(left.data()) + block * kFrames,
                            const_cast<float*>(right.data()) + block * kFrames};
        float* outputs[2] = {got.left.data() + block * kFrames, got.right.data() + block * kFrames};
        instance.process(inputs, outputs, kFrames, in.events(), nullptr);
    }

    std::vector<PlannedBlock> plan(3, PlannedBlock{kFrames, false, {}, {}});
    plan[0].setsValues = true;
    plan[0].values[0] = 0.1f;
    plan[0].notes = {{0, true, 60, 127}};
    plan[1].notes = {{40, false, 60, 0}, {50, false, 64, 0}};
    Vst2Reference reference(KEYHOLD_VST2_PATH, 48000.0f);
    expectSameAndClean(got, renderReference(reference, plan, left, right));
}

} // namespace
