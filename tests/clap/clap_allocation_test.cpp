// The audio path of Keyhold.clap allocates nothing: blocks with notes, MIDI, parameter changes and edits on
// their way out, and flush calls, all under the allocation counter.
#include "allocation_counter.h"
#include "clap_test_host.h"
#include "render_scenarios.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace keyhold::testing;

TEST(ClapAllocation, ProcessAndFlushAllocateNothing) {
    ClapLibrary library;
    ASSERT_TRUE(library.load(KEYHOLD_CLAP_PATH)) << library.error();
    TestHost host;
    ClapInstance instance(library, host);
    ASSERT_TRUE(instance.activate(44100.0, 4096));
    const clap_plugin* plugin = instance.plugin();
    const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    ASSERT_TRUE(plugin->start_processing(plugin));

    // Everything the blocks need exists before counting starts.
    std::vector<std::unique_ptr<InputEvents>> lists;
    std::vector<std::uint32_t> sizes;
    for (const Scenario& scenario : renderScenarios()) {
        for (const Block& block : scenario.blocks) {
            std::vector<AnyEvent> events;
            for (const Step& step : block.steps) {
                events.push_back(step.event);
            }
            lists.push_back(std::make_unique<InputEvents>(events));
            sizes.push_back(block.frames);
        }
    }
    std::vector<float> left = testSignal(4096, 1), right = testSignal(4096, 2);
    float* buffers[2] = {left.data(), right.data()};
    OutputEvents out(0); // a full host queue: what the plug-in would send stays queued
    InputEvents flushChanges({paramEvent(0, keyhold::kFloor, 0.5)});

    keyhold::testing::AllocationCounter counter;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < lists.size(); ++i) {
            instance.process(buffers, buffers, sizes[i], lists[i]->events(), out.events());
        }
        float* none[2] = {nullptr, nullptr}; // channels a host left null
        instance.process(none, buffers, 256, flushChanges.events(), out.events());
        params->flush(plugin, flushChanges.events(), out.events());
        plugin->reset(plugin);
    }
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(counter.releases(), 0);
    plugin->stop_processing(plugin);
}

} // namespace
