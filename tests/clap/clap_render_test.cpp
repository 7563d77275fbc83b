// Keyhold.clap renders, bit for bit, what the VST 2 build renders for the same notes and parameter changes,
// with the VST 2 block split where a CLAP parameter change falls. Processing runs on a thread of its own, as
// a host's audio thread, while the main thread makes and activates the instance.
#include "clap_test_host.h"
#include "render_scenarios.h"

#include <gtest/gtest.h>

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

} // namespace
