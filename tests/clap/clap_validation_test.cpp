// Keyhold.clap driven as a validator drives a plug-in, through its exported clap_entry: every sample rate and
// block size, reset and re-activation, the parameters' texts and defaults, events the plug-in must pass
// over, wildcard notes, and states that are not ours. Audio is held bit for bit against the VST 2 build and
// must always be finite and never subnormal.
#include "clap_test_host.h"
#include "validation_plan.h"
#include "vst2_reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

using namespace keyhold::testing;
using namespace keyhold::validation;

struct Render {
    std::vector<float> left, right;
};

// The plan's events as CLAP events of one block: the values at its start, then the notes.
std::vector<AnyEvent> clapEvents(const PlannedBlock& block) {
    std::vector<AnyEvent> events;
    if (block.setsValues) {
        for (clap_id id = 0; id < 3; ++id) {
            events.push_back(paramEvent(0, id, block.values[id]));
        }
    }
    for (const PlannedNote& note : block.notes) {
        events.push_back(
            note.on ? noteEvent(CLAP_EVENT_NOTE_ON, note.offset, static_cast<std::int16_t>(note.key),
                                note.velocity / 127.0)
                    : noteEvent(CLAP_EVENT_NOTE_OFF, note.offset, static_cast<std::int16_t>(note.key), 0.0));
    }
    return events;
}

std::vector<MidiBytes> referenceEvents(const PlannedBlock& block) {
    std::vector<MidiBytes> events;
    for (const PlannedNote& note : block.notes) {
        events.push_back(
            {static_cast<std::int32_t>(note.offset), static_cast<std::uint8_t>(note.on ? 0x90 : 0x80),
             static_cast<std::uint8_t>(note.key), static_cast<std::uint8_t>(note.on ? note.velocity : 0)});
    }
    return events;
}

// Renders the plan through an active, processing instance; `extra` events go into the first block.
Render renderClap(ClapInstance& instance, const std::vector<PlannedBlock>& plan,
                  const std::vector<float>& left, const std::vector<float>& right) {
    Render out{std::vector<float>(left.size()), std::vector<float>(right.size())};
    std::size_t start = 0;
    for (const PlannedBlock& block : plan) {
        InputEvents in(clapEvents(block));
        float* inputs[2] = {const_cast<float*>(left.data()) + start,
                            const_cast<float*>(right.data()) + start};
        float* outputs[2] = {out.left.data() + start, out.right.data() + start};
        EXPECT_NE(instance.process(inputs, outputs, block.frames, in.events(), nullptr), CLAP_PROCESS_ERROR);
        start += block.frames;
    }
    return out;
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

void expectSameAndClean(const Render& got, const Render& expected) {
    EXPECT_EQ(firstBadSample(got.left), "");
    EXPECT_EQ(firstBadSample(got.right), "");
    const std::size_t l = firstDifference(got.left, expected.left);
    const std::size_t r = firstDifference(got.right, expected.right);
    EXPECT_EQ(l, expected.left.size()) << "left differs from the VST 2 path at sample " << l;
    EXPECT_EQ(r, expected.right.size()) << "right differs from the VST 2 path at sample " << r;
}

class ClapValidation : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library.load(KEYHOLD_CLAP_PATH)) << library.error(); }
    ClapLibrary library;
    TestHost host;
};

// ---- rates and block sizes
// ---------------------------------------------------------------------------------

class ClapRatesAndBlocks : public ClapValidation, public ::testing::WithParamInterface<double> {};

TEST_P(ClapRatesAndBlocks, RenderAsTheVst2PathDoes) {
    const double rate = GetParam();
    for (const std::uint32_t blockSize : blockSizes()) {
        SCOPED_TRACE(blockSize != 0 ? std::to_string(blockSize) + "-frame blocks" : "random blocks");
        const std::vector<PlannedBlock> plan =
            planBlocks(blockSize, static_cast<std::uint32_t>(rate) + blockSize, 24000);
        const std::size_t frames = totalFrames(plan);
        const std::vector<float> left = noise(frames, 1), right = noise(frames, 2);

        ClapInstance instance(library, host);
        ASSERT_TRUE(instance.activate(rate, blockSize != 0 ? blockSize : kLargestBlock));
        ASSERT_TRUE(instance.plugin()->start_processing(instance.plugin()));
        const Render got = renderClap(instance, plan, left, right);
        instance.plugin()->stop_processing(instance.plugin());
        Vst2Reference reference(KEYHOLD_VST2_PATH, static_cast<float>(rate));
        expectSameAndClean(got, renderReference(reference, plan, left, right));
    }
}

INSTANTIATE_TEST_SUITE_P(Sweep, ClapRatesAndBlocks, ::testing::ValuesIn(sampleRates()),
                         [](const auto& info) { return rateName(info.param); });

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

class ClapRestarts : public ClapValidation, public ::testing::WithParamInterface<Restart> {};

// The values stay, the notes and ramps go, and the second run renders what the VST 2 path renders when the
// host switches it off, sets the new rate and switches it on.
TEST_P(ClapRestarts, StartAfreshAtTheNewRateKeepingTheValues) {
    const Restart& r = GetParam();
    std::vector<PlannedBlock> first = planBlocks(r.firstBlock, 11, 8000);
    std::vector<PlannedBlock> second = planBlocks(r.secondBlock, 12, 8000);
    second.front().setsValues = false; // the values set before must still hold
    const std::size_t firstFrames = totalFrames(first), secondFrames = totalFrames(second);
    const std::vector<float> left = noise(firstFrames, 3), right = noise(firstFrames, 4);
    const std::vector<float> left2 = noise(secondFrames, 5), right2 = noise(secondFrames, 6);

    ClapInstance instance(library, host);
    const clap_plugin* plugin = instance.plugin();
    ASSERT_TRUE(instance.activate(r.firstRate, r.firstBlock));
    ASSERT_TRUE(plugin->start_processing(plugin));
    const Render one = renderClap(instance, first, left, right);
    Vst2Reference reference(KEYHOLD_VST2_PATH, static_cast<float>(r.firstRate));
    expectSameAndClean(one, renderReference(reference, first, left, right));

    if (r.secondRate == 0.0) {
        plugin->reset(plugin);
        reference.suspendAndResume();
    } else {
        plugin->stop_processing(plugin);
        instance.deactivate();
        ASSERT_TRUE(instance.activate(r.secondRate, r.secondBlock));
        ASSERT_TRUE(plugin->start_processing(plugin));
        reference.changeSampleRate(static_cast<float>(r.secondRate));
    }
    const Render two = renderClap(instance, second, left2, right2);
    plugin->stop_processing(plugin);
    expectSameAndClean(two, renderReference(reference, second, left2, right2));
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, ClapRestarts,
                         ::testing::Values(Restart{"Reset", 48000.0, 512, 0.0, 512},
                                           Restart{"Up", 44100.0, 512, 768000.0, kLargestBlock},
                                           Restart{"Down", 768000.0, kLargestBlock, 1000.0, 1},
                                           Restart{"Fractional", 22050.5, 17, 88200.25, 64},
                                           Restart{"SameRate", 48000.0, 1, 48000.0, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- parameters
// ------------------------------------------------------------------------------------------------

TEST_F(ClapValidation, EveryParametersTextReadsBackToTheSameTextAndDefaultsAreTheInitialValues) {
    ClapInstance instance(library, host);
    const clap_plugin* plugin = instance.plugin();
    const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    Vst2Reference reference(KEYHOLD_VST2_PATH, 44100.0f);
    const std::uint32_t count = params->count(plugin);
    ASSERT_GE(count, 3u);
    for (std::uint32_t index = 0; index < count; ++index) {
        clap_param_info info{};
        ASSERT_TRUE(params->get_info(plugin, index, &info));
        SCOPED_TRACE(info.name);
        double current = -1.0;
        ASSERT_TRUE(params->get_value(plugin, info.id, &current));
        EXPECT_EQ(current, info.default_value);
        EXPECT_GE(info.default_value, info.min_value);
        EXPECT_LE(info.default_value, info.max_value);
        if (info.id < 3) {
            EXPECT_EQ(static_cast<float>(info.default_value),
                      reference.getParameter(static_cast<std::int32_t>(info.id)));
        }
        std::vector<double> values = {info.min_value, info.max_value, info.default_value};
        for (int step = 1; step < 64; ++step) {
            values.push_back(info.min_value + (info.max_value - info.min_value) * step / 64.0);
        }
        for (const double value : values) {
            char text[256] = {};
            ASSERT_TRUE(params->value_to_text(plugin, info.id, value, text, sizeof text)) << value;
            double parsed = -1.0;
            ASSERT_TRUE(params->text_to_value(plugin, info.id, text, &parsed)) << text;
            EXPECT_GE(parsed, info.min_value) << text;
            EXPECT_LE(parsed, info.max_value) << text;
            char again[256] = {};
            ASSERT_TRUE(params->value_to_text(plugin, info.id, parsed, again, sizeof again));
            EXPECT_STREQ(again, text) << value;
        }
    }
}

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

// ---- states that are not ours
// ------------------------------------------------------------------------------

TEST_F(ClapValidation, EmptyAndRandomStatesAreRefusedAndChangeNothing) {
    ClapInstance instance(library, host);
    const clap_plugin* plugin = instance.plugin();
    const auto* state = instance.extension<clap_plugin_state>(CLAP_EXT_STATE);
    const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    InputEvents values({paramEvent(0, keyhold::kSlope, 0.25), paramEvent(0, keyhold::kFloor, 0.75)});
    params->flush(plugin, values.events(), nullptr);

    struct Stream {
        std::vector<std::uint8_t> bytes;
        std::size_t position = 0;
    };
    auto read = [](const clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t {
        auto& self = *static_cast<Stream*>(s->ctx);
        const std::size_t n = std::min<std::uint64_t>(size, self.bytes.size() - self.position);
        if (n > 0) {
            std::memcpy(buffer, self.bytes.data() + self.position, n);
        }
        self.position += n;
        return static_cast<std::int64_t>(n);
    };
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
        Stream stream{bytes};
        const clap_istream in = {&stream, read};
        EXPECT_FALSE(state->load(plugin, &in)) << bytes.size() << " bytes";
        double value = 0.0;
        ASSERT_TRUE(params->get_value(plugin, keyhold::kSlope, &value));
        EXPECT_EQ(value, 0.25);
        ASSERT_TRUE(params->get_value(plugin, keyhold::kFloor, &value));
        EXPECT_EQ(value, 0.75);
    }
    EXPECT_TRUE(host.rescans.empty());
}

} // namespace
