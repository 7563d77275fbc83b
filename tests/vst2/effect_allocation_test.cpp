// The real effect object, driven through its record as a host drives it, allocates nothing on any audio path.
#include "allocation_counter.h"
#include "engine/gate_constants.h"
#include "version_only_host.h"
#include "vst2/note_gate_plugin.h"
#include "vst_event_list.h"

#include <gtest/gtest.h>

#include <memory>

namespace keyhold::testing {

TEST(EffectAllocations, NoneOnAnyAudioPath) {
    // Allocated with new because effClose at the end deletes it.
    auto* plugin = new NoteGatePlugin(&host::versionOnlyHost);
    AEffect* effect = plugin->getAeffect();
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);

    // Two scratch lengths and 1000 frames more, so a block cannot fit the scratch buffers in one
    // go and leaves an uneven remainder.
    constexpr int kLong = 2 * kMaxScratchFrames + 1000;
    std::vector<float> in0(kLong, 0.25f), in1(kLong, -0.5f), out0(kLong), out1(kLong);
    float* inputs[2] = {in0.data(), in1.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    std::vector<MidiMessage> reversed;
    // Ten events more than kMaxEvents, in falling order: the offsets run from kMaxEvents down to
    // -9, so the list is too long, reversed and partly before the block.
    for (int i = 0; i < kMaxEvents + 10; ++i) {
        reversed.push_back(i % 2 ? noteOff(i % 128, kMaxEvents - i) : noteOn(i % 128, 100, kMaxEvents - i));
    }
    VstEventList manyEvents(reversed);
    std::vector<MidiMessage> everyEighth;
    // Notes on and off in turn: on at 0, off at 8, on at 16, up to the off at 504.
    for (int i = 0; i < 512; i += 8) {
        everyEighth.push_back(i % 16 ? noteOff(60, i) : noteOn(60, 100, i));
    }
    // All notes off at frame 300, listed after the event at 504 and so out of order.
    everyEighth.push_back({0xB0, 123, 0, 300});
    VstEventList fewEvents(everyEighth);

    // Declared outside the counted scope, so the checks run after the counter is gone and their
    // own allocations do not count.
    long allocations = 0;
    long releases = 0;
    {
        AllocationCounter counter;
        for (int round = 0; round < 10; ++round) {
            effect->setParameter(effect, 0, 0.01f * static_cast<float>(round));
            effect->setParameter(effect, 1, 0.5f);
            effect->setParameter(effect, 2, round % 2 ? 0.8f : 0.0f);
            effect->dispatcher(effect, effProcessEvents, 0, 0, manyEvents.get(), 0.0f);
            effect->processReplacing(effect, inputs, outputs, kLong);
            effect->dispatcher(effect, effProcessEvents, 0, 0, fewEvents.get(), 0.0f);
            // In place: the inputs are overwritten, and later calls read the processed samples.
            effect->processReplacing(effect, inputs, inputs, kLong);
            effect->dispatcher(effect, effProcessEvents, 0, 0, fewEvents.get(), 0.0f);
            effect->process(effect, inputs, outputs, kLong);
            for (int block = 0; block < 50; ++block) {
                effect->dispatcher(effect, effProcessEvents, 0, 0, fewEvents.get(), 0.0f);
                effect->processReplacing(effect, inputs, outputs, 512);
            }
            effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
            plugin->suspend();
        }
        allocations = counter.allocations();
        releases = counter.releases();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(releases, 0);
    // Deletes the plug-in, so neither pointer may be used afterwards.
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

} // namespace keyhold::testing
