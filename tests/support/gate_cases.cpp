// Exact expected samples for the gate's main behaviours, run through every driver that instantiates
// GateCase: each expected sample is built from its contributions in the gate's order and arithmetic.
#include "gate_driver.h"

#include "core/parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>

namespace keyhold::testing {

namespace {

constexpr double kFadeStep = 0.055555556f;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

Stereo signal(int frames) {
    Stereo in{std::vector<float>(frames), std::vector<float>(frames)};
    for (int i = 0; i < frames; ++i) {
        in.left[i] = static_cast<float>(1 + i % 7) * 0.125f;
        in.right[i] = -static_cast<float>(1 + i % 5) * 0.0625f;
    }
    return in;
}

struct Part {
    float level;
    double gain;
};
using Parts = std::vector<Part>;

// Contributions added one after another as the gate adds them: round((in * level) * gain + previous).
float mixed(float in, float previous, const Parts& parts) {
    float out = previous;
    for (const Part& part : parts) {
        out = static_cast<float>(static_cast<double>(in) * part.level * part.gain + out);
    }
    return out;
}

// The ramp length in samples that a slope gives at a sample rate, by the gate's arithmetic.
std::int32_t rampSamples(float slope, double rate) {
    const double s = slope;
    const auto seconds = static_cast<float>(s * s * 3000.0 * static_cast<double>(0.001f));
    return static_cast<std::int32_t>(static_cast<double>(seconds) * rate);
}

float slopeForRamp(std::int32_t samples, double rate) {
    auto slope = static_cast<float>(std::sqrt(samples / (3.0 * rate)));
    while (rampSamples(slope, rate) < samples) {
        slope = std::nextafter(slope, 2.0f);
    }
    while (rampSamples(slope, rate) > samples) {
        slope = std::nextafter(slope, 0.0f);
    }
    return slope;
}

double rampGain(std::int32_t steps, std::int32_t length) {
    return steps * static_cast<double>(static_cast<float>(1.0 / length));
}

const float kInitialSlope = static_cast<float>(std::sqrt(static_cast<double>(0.001f)));

} // namespace

class GateCase : public ::testing::TestWithParam<GateDriverFactory> {
protected:
    void SetUp() override { gate = GetParam().make(); }

    Stereo replacing(int frames, const std::vector<MidiMessage>& events = {}) {
        if (!events.empty()) {
            EXPECT_EQ(gate->sendEvents(events), 1);
        }
        const Stereo in = signal(frames);
        Stereo out{std::vector<float>(frames, 99.0f), std::vector<float>(frames, 99.0f)};
        gate->processReplacing(in.left.data(), in.right.data(), out.left.data(), out.right.data(), frames);
        return out;
    }

    // Renders a block without notes so that a floor at full level has faded in completely.
    void openFloor() {
        gate->setParameter(kFloor, 1.0f);
        replacing(64);
    }

    // Every sample of both channels has exactly the bits of its contributions, starting from previous.
    static void expectBlock(const Stereo& out, const std::function<Parts(int)>& partsAt,
                            const Stereo* previous = nullptr) {
        const Stereo in = signal(static_cast<int>(out.left.size()));
        for (int i = 0; i < static_cast<int>(out.left.size()); ++i) {
            const Parts parts = partsAt(i);
            const float left = mixed(in.left[i], previous ? previous->left[i] : 0.0f, parts);
            const float right = mixed(in.right[i], previous ? previous->right[i] : 0.0f, parts);
            if (std::bit_cast<std::uint32_t>(out.left[i]) != std::bit_cast<std::uint32_t>(left) ||
                std::bit_cast<std::uint32_t>(out.right[i]) != std::bit_cast<std::uint32_t>(right)) {
                ADD_FAILURE() << "sample " << i << ": got " << out.left[i] << ", " << out.right[i]
                              << " expected " << left << ", " << right;
                return;
            }
        }
    }

    std::unique_ptr<GateDriver> gate;
};

TEST_P(GateCase, FloorFadesInOverEighteenSamplesThenPassesTheInput) {
    gate->setParameter(kFloor, 1.0f);
    expectBlock(replacing(64), [](int i) { return Parts{{1.0f, i < 18 ? i * kFadeStep : 1.0}}; });
}

TEST_P(GateCase, FloorAtZeroIsSilence) {
    expectBlock(replacing(64), [](int) { return Parts{}; });
}

TEST_P(GateCase, FloorFollowsItsParameterAtOnce) {
    openFloor();
    gate->setParameter(kFloor, 0.5f);
    expectBlock(replacing(32), [](int) { return Parts{{0.125f, 1.0}}; });
}

TEST_P(GateCase, NoteAtOffsetZeroWithSlopeZeroSoundsAtOnceOverTheFadingFloor) {
    gate->setParameter(kSlope, 0.0f);
    openFloor();
    expectBlock(replacing(64, {noteOn(60, 100, 0)}), [](int i) {
        Parts parts{{1.0f, 1.0}};
        if (i < 17) {
            parts.push_back({1.0f, (17 - i) * kFadeStep});
        }
        return parts;
    });
}

TEST_P(GateCase, ShortNoteWhileTheFloorIsOpen) {
    gate->setParameter(kSlope, 0.0f);
    openFloor();
    expectBlock(replacing(512, {noteOn(60, 100, 0), noteOff(60, 5)}), [](int i) {
        Parts parts;
        if (i < 5) {
            parts.push_back({1.0f, 1.0});
        }
        if (i < 17) {
            parts.push_back({1.0f, (17 - i) * kFadeStep});
        }
        return parts;
    });
    expectBlock(replacing(32), [](int i) { return Parts{{1.0f, i < 18 ? i * kFadeStep : 1.0}}; });
}

TEST_P(GateCase, NoteReleasedDuringItsAttackFallsFromTheLevelReached) {
    gate->setParameter(kSlope, slopeForRamp(100, 44100.0));
    expectBlock(replacing(128, {noteOn(60, 127, 0), noteOff(60, 50)}), [](int i) {
        if (i < 50) {
            return Parts{{1.0f, rampGain(i, 100)}};
        }
        return Parts{{1.0f, i < 99 ? rampGain(99 - i, 100) : 0.0}};
    });
    // Silent from then on, and the floor was held off while the note sounded.
    expectBlock(replacing(16), [](int) { return Parts{}; });
}

TEST_P(GateCase, AVoiceWhoseRampedReleaseEndsNoLongerHoldsTheFloorOff) {
    gate->setParameter(kSlope, slopeForRamp(20, 44100.0));
    openFloor();
    expectBlock(replacing(64, {noteOn(60, 127, 0), noteOff(60, 30)}), [](int i) {
        Parts parts{{1.0f, i < 20 ? rampGain(i, 20) : i < 30 ? 1.0 : i < 49 ? rampGain(49 - i, 20) : 0.0}};
        if (i < 17) {
            parts.push_back({1.0f, (17 - i) * kFadeStep});
        }
        return parts;
    });
    // The release ended at sample 49: the next block has no sounding voice, so the floor fades in.
    expectBlock(replacing(32), [](int i) { return Parts{{1.0f, i < 18 ? i * kFadeStep : 1.0}}; });
}

TEST_P(GateCase, AVoicesLevelIsReckonedInDoublePrecision) {
    // Velocity 8 at influence 0.7 is a case where the same sum in single precision rounds to another level.
    const float k = static_cast<float>(1.0 / 127.0);
    const double influence = 0.7f;
    const auto level = static_cast<float>(8 * static_cast<double>(k) * influence + (1.0 - influence));
    ASSERT_NE(level, 8.0f * k * 0.7f + (1.0f - 0.7f));
    gate->setParameter(kSlope, 0.0f);
    gate->setParameter(kVelocityInfluence, 0.7f);
    expectBlock(replacing(32, {noteOn(60, 8, 0)}), [&](int) { return Parts{{level, 1.0}}; });
}

TEST_P(GateCase, NoteOnThenOffAtOneOffsetIsSilentButHoldsTheFloorOff) {
    openFloor();
    expectBlock(replacing(64, {noteOn(60, 100, 0), noteOff(60, 0)}), [](int i) {
        Parts parts{{1.0f, 0.0}};
        if (i < 17) {
            parts.push_back({1.0f, (17 - i) * kFadeStep});
        }
        return parts;
    });
}

TEST_P(GateCase, NoteOffThenOnAtOneOffsetKeepsAHeldNoteAtFullLevel) {
    replacing(200, {noteOn(60, 100, 0)});
    expectBlock(replacing(64, {noteOff(60, 10), noteOn(60, 100, 10)}), [](int) {
        return Parts{{1.0f, 1.0}};
    });
}

TEST_P(GateCase, ChordAddsItsVoicesInNoteOrder) {
    gate->setParameter(kSlope, 0.0f);
    expectBlock(replacing(32, {noteOn(67, 100, 0), noteOn(60, 100, 0), noteOn(64, 100, 0)}), [](int) {
        return Parts{{1.0f, 1.0}, {1.0f, 1.0}, {1.0f, 1.0}};
    });

    gate->setParameter(kVelocityInfluence, 1.0f);
    const float k = static_cast<float>(1.0 / 127.0);
    const float levels[] = {static_cast<float>(127 * static_cast<double>(k)),
                            static_cast<float>(40 * static_cast<double>(k)),
                            static_cast<float>(1 * static_cast<double>(k))};
    expectBlock(replacing(32, {noteOn(67, 1, 0), noteOn(60, 127, 0), noteOn(64, 40, 0)}), [&](int) {
        return Parts{{levels[0], 1.0}, {levels[1], 1.0}, {levels[2], 1.0}};
    });
}

TEST_P(GateCase, OffsetsAreHeldWithinTheBlock) {
    struct Case {
        std::int32_t offset;
        int firstSample; // of the note in the first block; 64 means it starts with the next block
    };
    for (const Case c : {Case{64, 64}, Case{1000, 64}, Case{-5, 0}, Case{INT32_MIN, 0}, Case{63, 63}}) {
        SCOPED_TRACE(c.offset);
        SetUp();
        gate->setParameter(kSlope, 0.0f);
        expectBlock(replacing(64, {noteOn(60, 100, c.offset)}), [&](int i) {
            return i >= c.firstSample ? Parts{{1.0f, 1.0}} : Parts{};
        });
        expectBlock(replacing(16), [](int) { return Parts{{1.0f, 1.0}}; });
    }
}

TEST_P(GateCase, EmptyAndNegativeBlocksApplyTheirEventsOnceAndTouchNoSample) {
    for (const std::int32_t frames : {0, -1, -4096}) {
        SCOPED_TRACE(frames);
        SetUp();
        gate->sendEvents({noteOn(60, 100, 0)});
        float untouched[2] = {7.0f, 7.0f};
        const float in[2] = {1.0f, 1.0f};
        gate->processReplacing(in, in, &untouched[0], &untouched[1], frames);
        gate->process(in, in, &untouched[0], &untouched[1], frames);
        EXPECT_EQ(untouched[0], 7.0f);
        EXPECT_EQ(untouched[1], 7.0f);
        // The attack runs on from the first real block: the note-on was applied once, not again later.
        expectBlock(replacing(64), [](int i) { return Parts{{1.0f, rampGain(i, 132)}}; });
        expectBlock(replacing(64), [](int i) { return Parts{{1.0f, rampGain(64 + i, 132)}}; });
    }
}

TEST_P(GateCase, EventsBeyondTheListsCapacityAreDropped) {
    gate->setParameter(kSlope, 0.0f);
    std::vector<MidiMessage> events(29999, noteOff(61, 0));
    events.push_back(noteOn(70, 127, 32)); // the 30000th: kept
    events.push_back(noteOn(72, 127, 0));  // the 30001st: dropped
    expectBlock(replacing(64, events), [](int i) { return i >= 32 ? Parts{{1.0f, 1.0}} : Parts{}; });
}

TEST_P(GateCase, SampleRateNotAboveZeroRampsAt44100) {
    for (const float rate : {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(rate);
        SetUp();
        gate->setSampleRate(rate);
        expectBlock(replacing(160, {noteOn(60, 127, 0)}), [](int i) {
            return Parts{{1.0f, i < 132 ? rampGain(i, 132) : 1.0}};
        });
    }
}

TEST_P(GateCase, SuspendSilencesNotesAtOnceDropsEventsAndRestartsTheFloor) {
    gate->setParameter(kFloor, 1.0f);
    replacing(300, {noteOn(60, 100, 0)});
    gate->sendEvents({noteOn(70, 100, 10)});
    gate->suspend();
    expectBlock(replacing(64), [](int i) { return Parts{{1.0f, i < 18 ? i * kFadeStep : 1.0}}; });
}

TEST_P(GateCase, ProcessAddsToWhatTheOutputsHold) {
    gate->setParameter(kFloor, 1.0f);
    const Stereo in = signal(48);
    Stereo previous{std::vector<float>(48), std::vector<float>(48)};
    for (int i = 0; i < 48; ++i) {
        previous.left[i] = 0.3f - 0.01f * i;
        previous.right[i] = -0.0f;
    }
    Stereo out = previous;
    gate->process(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 48);
    expectBlock(
        out,
        [](int i) {
            return Parts{{1.0f, i < 18 ? i * kFadeStep : 1.0}};
        },
        &previous);
}

TEST_P(GateCase, InPlaceAndOverLongBlocksGiveWhatSeparateBuffersGive) {
    constexpr int kFrames = 40000; // more than two scratch buffers' worth
    const std::vector<MidiMessage> events = {noteOn(60, 90, 100), noteOn(64, 50, 16383),
                                             noteOff(60, 16384),  noteOn(67, 127, 16390),
                                             noteOff(64, 32768),  noteOff(67, 39999)};
    std::unique_ptr<GateDriver> separate = GetParam().make();
    for (GateDriver* g : {gate.get(), separate.get()}) {
        g->setParameter(kFloor, 0.7f);
        g->setParameter(kSlope, 0.2f);
        g->sendEvents(events);
    }
    const Stereo in = signal(kFrames);
    Stereo expected{std::vector<float>(kFrames, 5.0f), std::vector<float>(kFrames, 5.0f)};
    separate->processReplacing(in.left.data(), in.right.data(), expected.left.data(), expected.right.data(),
                               kFrames);
    Stereo inPlace = in;
    gate->processReplacing(inPlace.left.data(), inPlace.right.data(), inPlace.left.data(),
                           inPlace.right.data(), kFrames);
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(inPlace.left[i]),
                  std::bit_cast<std::uint32_t>(expected.left[i]))
            << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(inPlace.right[i]),
                  std::bit_cast<std::uint32_t>(expected.right[i]))
            << i;
    }
}

TEST_P(GateCase, OutputsShiftedAgainstTheInputsOverLongBlocksGiveWhatSeparateBuffersGive) {
    constexpr int kFrames = 40000;
    const std::vector<MidiMessage> events = {noteOn(60, 90, 100), noteOn(64, 50, 16383), noteOff(60, 16384),
                                             noteOn(67, 127, 16390), noteOff(64, 32768)};
    // Output = input + shift, in one buffer per channel; a forward shift overwrites input not yet read.
    for (const int shift : {1, 100, 16383, 16384, 20000, -1, -16384}) {
        SCOPED_TRACE(shift);
        std::unique_ptr<GateDriver> shifted = GetParam().make();
        std::unique_ptr<GateDriver> separate = GetParam().make();
        for (GateDriver* g : {shifted.get(), separate.get()}) {
            g->setParameter(kFloor, 0.7f);
            g->setParameter(kSlope, 0.2f);
            g->sendEvents(events);
        }
        const Stereo in = signal(kFrames);
        Stereo expected{std::vector<float>(kFrames), std::vector<float>(kFrames)};
        separate->processReplacing(in.left.data(), in.right.data(), expected.left.data(),
                                   expected.right.data(), kFrames);
        const int inAt = shift > 0 ? 0 : -shift;
        Stereo buffers{std::vector<float>(kFrames + std::abs(shift)),
                       std::vector<float>(kFrames + std::abs(shift))};
        std::copy(in.left.begin(), in.left.end(), buffers.left.begin() + inAt);
        std::copy(in.right.begin(), in.right.end(), buffers.right.begin() + inAt);
        shifted->processReplacing(buffers.left.data() + inAt, buffers.right.data() + inAt,
                                  buffers.left.data() + inAt + shift, buffers.right.data() + inAt + shift,
                                  kFrames);
        int wrong = 0;
        for (int i = 0; i < kFrames; ++i) {
            wrong += std::bit_cast<std::uint32_t>(buffers.left[inAt + shift + i]) !=
                     std::bit_cast<std::uint32_t>(expected.left[i]);
            wrong += std::bit_cast<std::uint32_t>(buffers.right[inAt + shift + i]) !=
                     std::bit_cast<std::uint32_t>(expected.right[i]);
        }
        EXPECT_EQ(wrong, 0);
        // And the gate goes on from the same state.
        Stereo next{std::vector<float>(600), std::vector<float>(600)};
        Stereo nextExpected = next;
        shifted->processReplacing(in.left.data(), in.right.data(), next.left.data(), next.right.data(), 600);
        separate->processReplacing(in.left.data(), in.right.data(), nextExpected.left.data(),
                                   nextExpected.right.data(), 600);
        EXPECT_EQ(next.left, nextExpected.left);
        EXPECT_EQ(next.right, nextExpected.right);
    }
}

INSTANTIATE_TEST_SUITE_P(Gate, GateCase, ::testing::Values(gateDriverUnderTest()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace keyhold::testing
