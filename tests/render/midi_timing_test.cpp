// Ticks to samples: tempo maps, SMPTE divisions, the halfway rule, and no drift over long files.
#include "render/midi_timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace keyhold::render {
namespace {

SmfSequence ticksPerQuarter(int ppq, std::vector<TempoChange> tempos = {}) {
    SmfSequence sequence;
    sequence.division.ticksPerQuarter = ppq;
    sequence.tempos = std::move(tempos);
    return sequence;
}

SmfSequence smpte(int fps, int ticksPerFrame) {
    SmfSequence sequence;
    sequence.division.smpte = true;
    sequence.division.framesPerSecond = fps;
    sequence.division.ticksPerFrame = ticksPerFrame;
    return sequence;
}

struct TimingCase {
    const char* name;
    SmfSequence sequence;
    std::uint32_t rate;
    std::uint64_t tick;
    std::int64_t sample;
};

TEST(TickClock, PlacesEachTickOnTheNearestSampleHalvesLater) {
    const TimingCase cases[] = {
        {"default tempo, whole samples", ticksPerQuarter(480), 48000, 480, 24000},
        {"default tempo, one tick", ticksPerQuarter(480), 48000, 1, 50},
        {"45.9375 rounds up", ticksPerQuarter(480), 44100, 1, 46},
        {"137.8125 rounds down", ticksPerQuarter(480), 44100, 3, 138},
        {"367.5 is a tie: later", ticksPerQuarter(480), 44100, 8, 368},
        {"1102.5 is a tie: later", ticksPerQuarter(480), 44100, 24, 1103},
        {"half a sample: later", ticksPerQuarter(2, {{0, 1}}), 1000000, 1, 1},
        {"one and a half: later", ticksPerQuarter(2, {{0, 1}}), 1000000, 3, 2},
        {"tempo at tick 0 replaces the default", ticksPerQuarter(480, {{0, 1000000}}), 48000, 480, 48000},
        {"after a tempo change", ticksPerQuarter(480, {{960, 1000000}}), 48000, 1440, 96000},
        {"on the tick of a tempo change", ticksPerQuarter(480, {{960, 1000000}}), 48000, 960, 48000},
        {"several changes at one tick: the last holds", ticksPerQuarter(480, {{960, 250000}, {960, 1000000}}),
         48000, 1440, 96000},
        {"three tempos", ticksPerQuarter(96, {{0, 600000}, {96, 300000}, {192, 1200000}}), 44100, 240,
         44100 * 6 / 10 + 44100 * 3 / 10 + 44100 * 6 / 10},
        {"SMPTE 25 x 40", smpte(25, 40), 48000, 1000, 48000},
        {"SMPTE 25 x 40, one tick", smpte(25, 40), 48000, 1, 48},
        {"SMPTE 30 x 80, 18.375", smpte(30, 80), 44100, 1, 18},
        {"SMPTE 24 x 2", smpte(24, 2), 44100, 3, 2756}, // 2756.25
        {"SMPTE 29 is 30000/1001 frames per second", smpte(29, 100), 48000, 30000, 480480},
        {"an hour at 120 bpm, exact", ticksPerQuarter(480), 44100, 480ull * 7200, 158760000},
        {"an hour and a tick", ticksPerQuarter(480), 44100, 480ull * 7200 + 1, 158760046},
        {"absurd time saturates", ticksPerQuarter(1, {{0, 0xFFFFFF}}), 192000, 1ull << 56,
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const TimingCase& c : cases) {
        EXPECT_EQ(TickClock(c.sequence, c.rate).sampleAt(c.tick), c.sample) << c.name;
    }
}

TEST(TickClock, NeverGoesBackwardsAcrossTempoChanges) {
    const TickClock clock(ticksPerQuarter(480, {{100, 1}, {101, 0xFFFFFF}, {5000, 123457}}), 44100);
    std::int64_t last = 0;
    for (std::uint64_t tick = 0; tick < 6000; ++tick) {
        const std::int64_t sample = clock.sampleAt(tick);
        ASSERT_GE(sample, last) << "tick " << tick;
        last = sample;
    }
}

} // namespace
} // namespace keyhold::render
