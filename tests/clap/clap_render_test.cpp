// Keyhold.clap renders, bit for bit, what the VST 2 build renders for the same notes and parameter changes,
// with the VST 2 block split where a CLAP parameter change falls. Processing runs on a thread of its own, as
// a host's audio thread, while the main thread makes and activates the instance.
#include "clap_test_host.h"
#include "render_scenarios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

using namespace keyhold::testing;

struct Render {
    std::vector<float> left, right;
};

// Renders the scenario through the CLAP instance; in place when asked (outputs over the inputs).
Render renderClap(const ClapLibrary& library, TestHost& host, const Scenario& scenario,
                  const std::vector<float>& left, const std::vector<float>& right, bool inPlace) {
    ClapInstance instance(library, host);
    EXPECT_TRUE(instance.activate(scenario.sampleRate));
    Render out{left, right};
    std::vector<float> inLeft = left, inRight = right;
    std::thread audio([&] {
        const clap_plugin* plugin = instance.plugin();
        EXPECT_TRUE(plugin->start_processing(plugin));
        std::size_t start = 0;
        for (const Block& block : scenario.blocks) {
            std::vector<AnyEvent> events;
            for (const Step& step : block.steps) {
                events.push_back(step.event);
            }
            InputEvents in(events);
            float* inputs[2] = {inLeft.data() + start, inRight.data() + start};
            float* outputs[2] = {out.left.data() + start, out.right.data() + start};
            float* const* target = inPlace ? inputs : outputs;
            EXPECT_NE(instance.process(inputs, target, block.frames, in.events(), nullptr),
                      CLAP_PROCESS_ERROR);
            start += block.frames;
        }
        plugin->stop_processing(plugin);
    });
    audio.join();
    instance.deactivate();
    return inPlace ? Render{inLeft, inRight} : out;
}

std::size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
            return i;
        }
    }
    return a.size();
}

class ClapRenderTest : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override { ASSERT_TRUE(library.load(KEYHOLD_CLAP_PATH)) << library.error(); }
    ClapLibrary library;
    TestHost host;
};

TEST_P(ClapRenderTest, EqualsTheVst2PathSplitAtEachChange) {
    const Scenario& scenario = GetParam();
    std::size_t frames = 0;
    for (const Block& block : scenario.blocks) {
        frames += block.frames;
    }
    const std::vector<float> left = testSignal(frames, 1), right = testSignal(frames, 2);

    Vst2Reference reference(KEYHOLD_VST2_PATH, static_cast<float>(scenario.sampleRate));
    std::vector<float> expectedLeft(frames), expectedRight(frames);
    renderReference(reference, scenario, left, right, expectedLeft, expectedRight);

    for (bool inPlace : {false, true}) {
        const Render got = renderClap(library, host, scenario, left, right, inPlace);
        const std::size_t l = firstDifference(got.left, expectedLeft);
        const std::size_t r = firstDifference(got.right, expectedRight);
        EXPECT_EQ(l, frames) << (inPlace ? "in place: " : "") << "left differs at sample " << l;
        EXPECT_EQ(r, frames) << (inPlace ? "in place: " : "") << "right differs at sample " << r;
    }
    // The output is not the input passed through: each scenario gates something.
    EXPECT_NE(firstDifference(expectedLeft, left), frames);
    EXPECT_EQ(host.callsOffTheMainThread, 0);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ClapRenderTest, ::testing::ValuesIn(renderScenarios()),
                         [](const auto& info) { return info.param.name; });

// deactivate with activate, and reset, are the engine's suspend: held notes stop at once and pending events
// go, the parameters stay; stop_processing with start_processing changes nothing.
TEST(ClapLifecycle, DeactivateAndResetSuspendTheEngineAsVst2Does) {
    ClapLibrary library;
    ASSERT_TRUE(library.load(KEYHOLD_CLAP_PATH)) << library.error();
    const std::uint32_t frames = 256;
    const std::vector<float> left = testSignal(2 * frames, 3), right = testSignal(2 * frames, 4);
    enum Between { kReactivate, kReset, kStopAndStart };
    for (Between between : {kReactivate, kReset, kStopAndStart}) {
        SCOPED_TRACE(between);
        TestHost host;
        ClapInstance instance(library, host);
        const clap_plugin* plugin = instance.plugin();
        ASSERT_TRUE(instance.activate(48000.0));
        ASSERT_TRUE(plugin->start_processing(plugin));
        Vst2Reference reference(KEYHOLD_VST2_PATH, 48000.0f);

        std::vector<float> inLeft = left, inRight = right, outLeft(2 * frames), outRight(2 * frames);
        float* in[2] = {inLeft.data(), inRight.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        InputEvents first({paramEvent(0, keyhold::kFloor, 0.5), paramEvent(0, keyhold::kSlope, 0.4),
                           midiEvent(10, 0x90, 60, 100)});
        instance.process(in, out, frames, first.events(), nullptr);
        reference.setParameter(keyhold::kFloor, 0.5f);
        reference.setParameter(keyhold::kSlope, 0.4f);
        std::vector<float> expectedLeft(2 * frames), expectedRight(2 * frames);
        float* expected[2] = {expectedLeft.data(), expectedRight.data()};
        reference.render({{10, 0x90, 60, 100}}, in, expected, 0, frames);

        plugin->stop_processing(plugin);
        if (between == kReactivate) {
            instance.deactivate();
            ASSERT_TRUE(instance.activate(48000.0));
        }
        ASSERT_TRUE(plugin->start_processing(plugin));
        if (between == kReset) {
            plugin->reset(plugin);
        }
        if (between != kStopAndStart) {
            reference.suspendAndResume();
        }
        float* inSecond[2] = {in[0] + frames, in[1] + frames};
        float* outSecond[2] = {out[0] + frames, out[1] + frames};
        instance.process(inSecond, outSecond, frames, nullptr, nullptr);
        reference.render({}, in, expected, frames, frames);
        plugin->stop_processing(plugin);

        EXPECT_EQ(std::memcmp(outLeft.data(), expectedLeft.data(), outLeft.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(outRight.data(), expectedRight.data(), outRight.size() * sizeof(float)), 0);
        double value = 0.0;
        const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
        ASSERT_TRUE(params->get_value(plugin, keyhold::kFloor, &value));
        EXPECT_EQ(value, 0.5);
    }
}

// A block without usable buffers renders nothing and says so, yet the parameters follow the host.
TEST(ClapProcess, MissingBuffersAreAnErrorButParametersStillFollow) {
    ClapLibrary library;
    ASSERT_TRUE(library.load(KEYHOLD_CLAP_PATH)) << library.error();
    TestHost host;
    ClapInstance instance(library, host);
    ASSERT_TRUE(instance.activate());
    const clap_plugin* plugin = instance.plugin();
    ASSERT_TRUE(plugin->start_processing(plugin));
    InputEvents in({paramEvent(0, keyhold::kFloor, 0.75), midiEvent(0, 0x90, 60, 100)});
    clap_process process = {};
    process.frames_count = 64;
    process.in_events = in.events();
    EXPECT_EQ(plugin->process(plugin, &process), CLAP_PROCESS_ERROR);
    const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    double value = 0.0;
    ASSERT_TRUE(params->get_value(plugin, keyhold::kFloor, &value));
    EXPECT_EQ(value, 0.75);
    plugin->stop_processing(plugin);
}

// The status lets a host sleep the gate exactly while its output cannot change without an event: at rest (no
// voice, the floor's fade over) with the floor at -oo it sleeps; at rest with the floor open its output is
// quiet while the input is; otherwise it goes on. The output's constant mask marks the silent channels.
TEST(ClapProcess, TheStatusLetsTheHostSleepTheGateAtRest) {
    ClapLibrary library;
    ASSERT_TRUE(library.load(KEYHOLD_CLAP_PATH)) << library.error();
    TestHost host;
    ClapInstance instance(library, host);
    ASSERT_TRUE(instance.activate(44100.0));
    const clap_plugin* plugin = instance.plugin();
    ASSERT_TRUE(plugin->start_processing(plugin));
    struct Step {
        const char* what;
        std::vector<AnyEvent> events;
        bool silentInput;
        clap_process_status status;
        std::uint64_t mask;
    } const steps[] = {
        {"a new instance, the floor at -oo", {}, false, CLAP_PROCESS_SLEEP, 3},
        {"a note sounds", {noteEvent(CLAP_EVENT_NOTE_ON, 0, 60, 1.0)}, false, CLAP_PROCESS_CONTINUE, 0},
        {"its release, within the block",
         {noteEvent(CLAP_EVENT_NOTE_OFF, 0, 60, 0.0)},
         false,
         CLAP_PROCESS_CONTINUE,
         0},
        {"at rest again", {}, false, CLAP_PROCESS_SLEEP, 3},
        {"the floor opened",
         {paramEvent(0, keyhold::kFloor, 0.5)},
         false,
         CLAP_PROCESS_CONTINUE_IF_NOT_QUIET,
         0},
        {"the open floor over a silent input", {}, true, CLAP_PROCESS_CONTINUE_IF_NOT_QUIET, 3},
        {"a note over a silent input", {midiEvent(10, 0x90, 60, 100)}, true, CLAP_PROCESS_CONTINUE, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::vector<float> left = testSignal(256, 5), right = testSignal(256, 6), outL(256, 7.0f),
                           outR(256, 7.0f);
        if (step.silentInput) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
        }
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outL.data(), outR.data()};
        InputEvents events(step.events);
        EXPECT_EQ(instance.process(in, out, 256, events.events(), nullptr), step.status);
        EXPECT_EQ(instance.outputConstantMask, step.mask);
    }
    plugin->stop_processing(plugin);
}

// Channel pointers a host left null: the block renders nothing and says so, every output channel there is
// falls silent, nothing crashes, and the parameters still follow the host, as in VST3.
TEST(ClapProcess, NullChannelsSilenceTheOutputChannelsThereAre) {
    ClapLibrary library;
    ASSERT_TRUE(library.load(KEYHOLD_CLAP_PATH)) << library.error();
    struct Case {
        const char* what;
        bool inputs[2];
        bool outputs[2];
        bool inputArray;
    } const cases[] = {
        {"both input channels null", {false, false}, {true, true}, true},
        {"the right input null", {true, false}, {true, true}, true},
        {"the left output null", {true, true}, {false, true}, true},
        {"no channel array on the input", {true, true}, {true, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        ClapInstance instance(library, host);
        ASSERT_TRUE(instance.activate());
        const clap_plugin* plugin = instance.plugin();
        ASSERT_TRUE(plugin->start_processing(plugin));
        std::vector<float> inL(64, 0.5f), inR(64, 0.5f), outL(64, 7.0f), outR(64, 7.0f);
        float* in[2] = {c.inputs[0] ? inL.data() : nullptr, c.inputs[1] ? inR.data() : nullptr};
        float* out[2] = {c.outputs[0] ? outL.data() : nullptr, c.outputs[1] ? outR.data() : nullptr};
        clap_audio_buffer input = {c.inputArray ? in : nullptr, nullptr, 2, 0, 0};
        clap_audio_buffer output = {out, nullptr, 2, 0, 0};
        InputEvents events({paramEvent(0, keyhold::kFloor, 0.75), midiEvent(0, 0x90, 60, 100)});
        clap_process process = {};
        process.frames_count = 64;
        process.audio_inputs = &input;
        process.audio_outputs = &output;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        process.in_events = events.events();
        EXPECT_EQ(plugin->process(plugin, &process), CLAP_PROCESS_ERROR);
        EXPECT_EQ(outL, std::vector<float>(64, c.outputs[0] ? 0.0f : 7.0f));
        EXPECT_EQ(outR, std::vector<float>(64, c.outputs[1] ? 0.0f : 7.0f));
        EXPECT_EQ(output.constant_mask, (c.outputs[0] ? 1u : 0u) | (c.outputs[1] ? 2u : 0u));
        double value = 0.0;
        ASSERT_TRUE(instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS)
                        ->get_value(plugin, keyhold::kFloor, &value));
        EXPECT_EQ(value, 0.75);
        plugin->stop_processing(plugin);
    }
}

// Activated again at another rate, with blocks longer than the first activation's largest, the gate starts
// from rest and counts its ramps at the new rate: what a VST 2 instance opened at that rate renders.
TEST(ClapLifecycle, ReactivationAtAnotherRateAndBlockSizeStartsAfresh) {
    ClapLibrary library;
    ASSERT_TRUE(library.load(KEYHOLD_CLAP_PATH)) << library.error();
    TestHost host;
    ClapInstance instance(library, host);
    const clap_plugin* plugin = instance.plugin();
    ASSERT_TRUE(instance.activate(44100.0, 256));
    ASSERT_TRUE(plugin->start_processing(plugin));
    std::vector<float> left = testSignal(6000, 7), right = testSignal(6000, 8);
    std::vector<float> outL(6000), outR(6000);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outL.data(), outR.data()};
    InputEvents first({paramEvent(0, keyhold::kFloor, 0.5), paramEvent(0, keyhold::kSlope, 0.3),
                       midiEvent(10, 0x90, 60, 100)});
    instance.process(in, out, 256, first.events(), nullptr);
    plugin->stop_processing(plugin);
    instance.deactivate();

    ASSERT_TRUE(instance.activate(96000.0, 4096));
    ASSERT_TRUE(plugin->start_processing(plugin));
    Vst2Reference reference(KEYHOLD_VST2_PATH, 96000.0f);
    reference.setParameter(keyhold::kFloor, 0.5f);
    reference.setParameter(keyhold::kSlope, 0.3f);
    std::vector<float> expectedL(6000), expectedR(6000);
    float* expected[2] = {expectedL.data(), expectedR.data()};
    InputEvents second({midiEvent(100, 0x90, 62, 90), midiEvent(2500, 0x80, 62, 0)});
    EXPECT_NE(instance.process(in, out, 3000, second.events(), nullptr), CLAP_PROCESS_ERROR);
    reference.render({{100, 0x90, 62, 90}, {2500, 0x80, 62, 0}}, in, expected, 0, 3000);
    float* inLater[2] = {in[0] + 3000, in[1] + 3000};
    float* outLater[2] = {out[0] + 3000, out[1] + 3000};
    EXPECT_NE(instance.process(inLater, outLater, 3000, nullptr, nullptr), CLAP_PROCESS_ERROR);
    reference.render({}, in, expected, 3000, 3000);
    plugin->stop_processing(plugin);
    EXPECT_EQ(std::memcmp(outL.data(), expectedL.data(), outL.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(outR.data(), expectedR.data(), outR.size() * sizeof(float)), 0);
}

} // namespace
