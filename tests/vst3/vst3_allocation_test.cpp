// Processing through the VST3 bundle allocates nothing: blocks with notes, sample-accurate changes, the
// bypass and the all-notes-off that MIDI controller 123 is mapped to, and the switches a host may make on its
// audio thread. The counter replaces the program's allocation functions, which the loaded library uses too.
#include "allocation_counter.h"
#include "vst3_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace keyhold::vst3test {
namespace {

TEST(Vst3Allocation, ProcessingAllocatesNothing) {
    Vst3Module module;
    ASSERT_TRUE(module.load(bundleLibrary(KEYHOLD_VST3_BUNDLE))) << module.error();
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.start(48000.0, 1024));

    std::vector<float> left(1024, 0.25f), right(1024, -0.25f), outL(1024), outR(1024);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {outL.data(), outR.data()};
    ParamID allNotesOff = 0;
    ASSERT_EQ(midiAssignment(plugin.controller, 0, 0, kCtrlAllNotesOff, allNotesOff), kResultTrue);
    EventList events;
    ParameterChanges changes;
    for (int i = 0; i < 64; ++i) {
        events.noteOn(i * 16, 40 + i % 40, 1 + i);
        events.noteOff(i * 16 + 8, 40 + (i + 3) % 40);
        changes.add(static_cast<ParamID>(i % 3), i * 16 + 3, (i % 10) / 10.0);
        if (i % 8 == 7) {
            changes.add(allNotesOff, i * 16 + 5, 0.0);
        }
        if (i % 4 == 1) {
            changes.add(1000, i * 16 + 7, (i / 4) % 2); // the bypass switched on and off, each a fade
        }
    }
    ASSERT_EQ(plugin.process(in, out, 1024, &events, &changes), kResultOk); // warm up

    {
        // The counter sees the library's allocations: making an object counts.
        testing::AllocationCounter counter;
        IPlugView* view = plugin.controller->createView("editor");
        ASSERT_NE(view, nullptr);
        view->release();
        EXPECT_GT(counter.allocations(), 0);
    }

    const float* missing[2] = {left.data(), nullptr}; // no audio: the changes still act, the bypass's too
    testing::AllocationCounter counter;
    for (int block = 0; block < 50; ++block) {
        ASSERT_EQ(plugin.process(in, out, 1024, &events, &changes), kResultOk);
        ASSERT_EQ(plugin.process(missing, out, 1024, &events, &changes), kResultOk);
        ASSERT_EQ(plugin.process(in, out, 1024, &events, nullptr), kResultOk);
        ASSERT_EQ(plugin.process(in, out, 0, nullptr, &changes), kResultOk);
        plugin.processor->setProcessing(false);
        plugin.processor->setProcessing(true);
    }
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(counter.releases(), 0);
}

} // namespace
} // namespace keyhold::vst3test
