// Parameters change from another thread while blocks render. Run under ThreadSanitizer as a test stage, where
// any unsynchronised access between the two threads fails it.
#include "standalone_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace keyhold::testing {

TEST(ParameterRace, HostThreadChangesParametersWhileBlocksRender) {
    StandaloneGate gate;
    std::atomic<bool> rendering{true};
    std::thread host([&] {
        for (int i = 0; rendering.load(); ++i) {
            gate.setParameter(i % 3, static_cast<float>(i % 100) * 0.01f);
        }
    });
    std::vector<float> in0(256, 0.5f), in1(256, -0.5f), out0(256), out1(256);
    const MidiMessage events[] = {noteOn(60, 100, 0), noteOff(60, 64), noteOn(62, 90, 128), noteOff(62, 200)};
    bool finite = true;
    for (int block = 0; block < 2000; ++block) {
        // Three blocks of four without events: the floor alone, block after block, at the gain last stored.
        if (block % 4 == 0) {
            gate.processEvents(events, 4);
        }
        gate.processReplacing(in0.data(), in1.data(), out0.data(), out1.data(), 256);
        finite = finite && std::isfinite(out0[255]) && std::isfinite(out1[100]);
    }
    rendering.store(false);
    host.join();
    EXPECT_TRUE(finite);
}

} // namespace keyhold::testing
