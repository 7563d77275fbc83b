// Every audio path of the engine, run long and hard, makes no heap allocation.
#include "allocation_counter.h"
#include "core/parameters.h"
#include "engine/gate_constants.h"
#include "standalone_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace keyhold::testing {

TEST(EngineAllocations, NoneOnAnyAudioPath) {
    StandaloneGate gate;
    constexpr int kLong = 2 * kMaxScratchFrames + 1000;
    std::vector<float> in0(kLong, 0.25f), in1(kLong, -0.5f), out0(kLong), out1(kLong);
    std::vector<MidiMessage> reversed;
    for (int i = 0; i < kMaxEvents + 10; ++i) {
        reversed.push_back(i % 2 ? noteOff(i % 128, kMaxEvents - i) : noteOn(i % 128, 100, kMaxEvents - i));
    }
    std::vector<MidiMessage> everyEighth;
    for (int i = 0; i < 512; i += 8) {
        everyEighth.push_back(i % 16 ? noteOff(60, i) : noteOn(60, 100, i));
    }
    const MidiMessage allNotesOff{0xB0, 123, 0, 100};

    long allocations = 0;
    long releases = 0;
    {
        AllocationCounter counter;
        for (int round = 0; round < 20; ++round) {
            gate.setParameter(kSlope, 0.01f * static_cast<float>(round));
            gate.setParameter(kVelocityInfluence, 0.5f);
            gate.setParameter(kFloor, round % 2 ? 0.8f : 0.0f);
            gate.processEvents(reversed.data(), static_cast<int>(reversed.size()));
            gate.processReplacing(in0.data(), in1.data(), out0.data(), out1.data(), kLong);
            gate.processEvents(everyEighth.data(), static_cast<int>(everyEighth.size()));
            gate.processReplacing(in0.data(), in1.data(), in0.data(), in1.data(), kLong);
            gate.processEvents(&allNotesOff, 1);
            gate.process(in0.data(), in1.data(), out0.data(), out1.data(), kLong);
            for (int block = 0; block < 50; ++block) {
                gate.processEvents(everyEighth.data(), static_cast<int>(everyEighth.size()));
                gate.processReplacing(in0.data(), in1.data(), out0.data(), out1.data(), 512);
            }
            // One note held, then the floor alone, block after block into the same buffers.
            const MidiMessage held[] = {noteOn(60, 100, 0), noteOff(60, 0)};
            gate.processEvents(&held[0], 1);
            for (int block = 0; block < 400; ++block) {
                if (block == 200) {
                    gate.processEvents(&held[1], 1);
                }
                gate.processReplacing(in0.data(), in1.data(), out0.data(), out1.data(), 64);
            }
            gate.suspend();
        }
        allocations = counter.allocations();
        releases = counter.releases();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(releases, 0);
}

TEST(EngineAllocations, TheCounterSeesAllocations) {
    long allocations = 0;
    {
        AllocationCounter counter;
        auto* held = new std::vector<float>(100);
        delete held;
        allocations = counter.allocations();
    }
    EXPECT_EQ(allocations, 2);
}

} // namespace keyhold::testing
