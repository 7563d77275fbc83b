// The bundle's run allocates nothing, whatever a block brings: events up to and past the engine's capacity,
// control changes, other event types, long blocks.
#include "allocation_counter.h"
#include "lv2_hosts.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>

namespace keyhold::lv2::testing {

TEST(Lv2Allocations, NoneInRun) {
    Lv2World world;
    Lv2Gate gate(world, 44100.0);
    ASSERT_TRUE(gate.isValid());
    constexpr int kLong = 40000;
    std::vector<float> in0(kLong, 0.25f), in1(kLong, -0.5f), out0(kLong), out1(kLong);
    SequenceBuffer& events = gate.events();
    auto fill = [&](int round) {
        events.clear();
        const int count = round % 2 == 0 ? 31000 / 4 : 64; // the sequence holds about 8000 MIDI events
        for (int i = 0; i < count; ++i) {
            events.addMidi({static_cast<std::uint8_t>(i % 3 ? 0x90 : 0x80),
                            static_cast<std::uint8_t>(i % 128), 100, count - i});
        }
        const std::uint8_t bytes[3] = {0x90, 60, 100};
        events.addEvent(5, gate.urids().map(LV2_ATOM__Chunk), bytes, 3);
    };
    long allocations = 0;
    long releases = 0;
    for (int round = 0; round < 8; ++round) {
        fill(round);
        gate.setControl(round % 3, static_cast<float>(round) * 0.1f);
        keyhold::testing::AllocationCounter counter;
        gate.run(in0.data(), in1.data(), out0.data(), out1.data(), round % 2 == 0 ? kLong : 512);
        allocations += counter.allocations();
        releases += counter.releases();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(gate.lightPort(kPortGate), 1.0f) << "the gate light's ports were written on the way";
    EXPECT_GT(gate.lightPort(kPortNoteOns), 1000.0f);
}

} // namespace keyhold::lv2::testing
