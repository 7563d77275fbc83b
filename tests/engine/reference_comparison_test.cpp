// Long random sessions through the engine and through the straight transcription of the rules, side by side:
// every output sample must have the same bits, and the voices and the floor fade the same state.
#include "core/parameters.h"
#include "engine/gate_constants.h"
#include "reference_gate.h"
#include "standalone_gate.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "flush_modes.h"

namespace keyhold::testing {

namespace {

enum class Entry { Process, ProcessInPlace, Replacing, ReplacingInPlace, ReplacingSharedOutput };

class Session {
public:
    Session(float sampleRate, std::uint32_t seed) : random(seed) {
        engine.sampleRate = sampleRate;
        reference.sampleRate = sampleRate;
    }

    // From now on every block uses the same buffers, mostly at one length and without events, with one or two
    // notes: a host's usual loop, where one held note or the floor alone repeats block after block, broken
    // now and then by notes, parameter changes, suspends and the other entry points.
    void useSameBuffers() {
        sameBuffers = true;
        for (std::vector<float>& out : sameOut) {
            out.resize(kSameBuffersSize);
        }
    }

    void setParameter(int index, float value) {
        engine.setParameter(index, value);
        reference.setParameter(index, value);
    }

    float pickSlope() {
        switch (random() % 8) {
        case 0:
            return 0.0f;
        case 1:
            return 1.0f;
        case 2:
            return static_cast<float>(std::sqrt(static_cast<double>(0.001f)));
        default: // ramps from none to a few thousand samples
            return uniform(0.0f, 0.15f);
        }
    }

    float pickFloor() {
        switch (random() % 4) {
        case 0:
            return 0.0f;
        case 1:
            return 1.0f;
        default:
            return uniform(0.0f, 1.0f);
        }
    }

    std::int32_t pickBlockLength() {
        const auto roll = random() % 100;
        if (sameBuffers) {
            // A length kept for some blocks: one sample, a few, the longest block mixed in one run and one
            // beyond it.
            if (roll < 10) {
                const std::int32_t lengths[] = {64, 64, 1, 5, 1024, 1025};
                sameLength = roll < 6 ? lengths[roll] : 1 + static_cast<std::int32_t>(random() % 700);
            }
            return sameLength;
        }
        if (roll < 3) {
            return 0;
        }
        if (roll < 5) {
            return -static_cast<std::int32_t>(random() % 100);
        }
        if (roll < 7) {
            return kMaxScratchFrames - 2 + static_cast<std::int32_t>(random() % 30000);
        }
        if (roll < 40) {
            return 1 + static_cast<std::int32_t>(random() % 24);
        }
        return 1 + static_cast<std::int32_t>(random() % 700);
    }

    MidiMessage pickMessage(std::int32_t frames) {
        // A few notes, so that events meet running ramps often.
        const auto note = static_cast<std::uint8_t>(sameBuffers         ? 60 + random() % 4 / 3
                                                    : random() % 6 == 0 ? random() % 128
                                                                        : 58 + random() % 6);
        const auto velocity = static_cast<std::uint8_t>(random() % 8 == 0 ? 0 : 1 + random() % 127);
        const std::int32_t span = std::max(frames, 0) + 1;
        std::int32_t offset = static_cast<std::int32_t>(random() % span);
        if (random() % 30 == 0) {
            offset = static_cast<std::int32_t>(random() % 20) - 10 + (random() % 2 ? frames : 0);
        }
        switch (random() % 20) {
        case 0:
            return {0xE0, 0x10, 0x40, offset};
        case 1:
            return {0xB3, random() % 3 == 0 ? std::uint8_t{123} : std::uint8_t{64}, 0, offset};
        case 2:
            return {0xC0, 1, 0, offset};
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            return {static_cast<std::uint8_t>(0x80 | (random() % 16)), note, 64, offset};
        default:
            return {static_cast<std::uint8_t>(0x90 | (random() % 16)), note, velocity, offset};
        }
    }

    float pickSample() {
        switch (random() % 64) {
        case 0:
            return 0.0f;
        case 1:
            return -0.0f;
        case 2:
            return FLT_TRUE_MIN * static_cast<float>(random() % 100);
        case 3:
            return -FLT_MIN * uniform(0.0f, 1.0f);
        case 4:
            return uniform(-1e6f, 1e6f);
        default:
            return uniform(-1.0f, 1.0f);
        }
    }

    void changeSomething() {
        const auto roll = random() % 100;
        if (roll < 10) {
            setParameter(kSlope, pickSlope());
        } else if (roll < 16) {
            setParameter(kVelocityInfluence,
                         random() % 3 == 0 ? static_cast<float>(random() % 2) : uniform(0.0f, 1.0f));
        } else if (roll < 24) {
            setParameter(kFloor, pickFloor());
        } else if (roll < 25) {
            engine.suspend();
            reference.suspend();
        } else if (roll < 26) {
            const float rate = random() % 2 ? 0.0f : engine.sampleRate;
            engine.sampleRate = rate;
            reference.sampleRate = rate;
        }
    }

    // One block: maybe a parameter change, one or two processEvents calls, then one of the entry points.
    // A dense block also turns every note on or off at random offsets.
    void block(bool dense = false) {
        changeSomething();
        const std::int32_t frames =
            dense ? 256 + static_cast<std::int32_t>(random() % 2048) : pickBlockLength();
        const int calls = sameBuffers && random() % 6 != 0 ? 0 : random() % 4 == 0 ? 2 : 1;
        for (int call = 0; call < calls; ++call) {
            std::vector<MidiMessage> messages(random() % 4 == 0 ? random() % 40 : random() % 4);
            for (MidiMessage& m : messages) {
                m = pickMessage(frames);
            }
            for (int note = 0; dense && call == 0 && note < kNumVoices; ++note) {
                const auto offset = static_cast<std::int32_t>(random() % (frames + 1));
                messages.push_back(random() % 4 == 0
                                       ? noteOff(note, offset)
                                       : noteOn(note, 1 + static_cast<int>(random() % 127), offset));
            }
            engine.processEvents(messages.data(), static_cast<int>(messages.size()));
            reference.processEvents(messages.data(), static_cast<int>(messages.size()));
        }
        const std::size_t size = sameBuffers ? kSameBuffersSize : std::max(frames, 0) + 1;
        in0.resize(size);
        in1.resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            in0[i] = pickSample();
            in1[i] = pickSample();
        }
        const auto entry =
            sameBuffers && random() % 8 != 0 ? Entry::Replacing : static_cast<Entry>(random() % 5);
        std::vector<float> newOut[2];
        std::vector<float>* engineOut = sameBuffers ? sameOut : newOut;
        for (int channel = 0; channel < 2; ++channel) {
            const std::vector<float> start = startingOutput(size);
            engineOut[channel].assign(start.begin(), start.end()); // the same storage when it has the size
        }
        std::vector<float> referenceOut[2] = {engineOut[0], engineOut[1]};
        run(engine, entry, engineOut, frames);
        run(reference, entry, referenceOut, frames);

        for (int channel = 0; channel < 2; ++channel) {
            ASSERT_EQ(
                std::memcmp(engineOut[channel].data(), referenceOut[channel].data(), size * sizeof(float)), 0)
                << "channel " << channel << ", block of " << frames << " through entry "
                << static_cast<int>(entry) << " at block " << blocks
                << firstDifference(engineOut[channel], referenceOut[channel]);
        }
        expectSameState();
        ++blocks;
    }

    int blocks = 0;

private:
    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); }

    std::vector<float> startingOutput(std::size_t size) {
        std::vector<float> out(size);
        for (float& sample : out) {
            sample = random() % 5 == 0 ? -0.0f : uniform(-0.5f, 0.5f);
        }
        return out;
    }

    static std::string firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
                return ", first at sample " + std::to_string(i) + ": " + std::to_string(a[i]) + " vs " +
                       std::to_string(b[i]);
            }
        }
        return "";
    }

    // Each entry point, with the buffers laid out as a host may lay them out.
    template <typename Gate> void run(Gate& gate, Entry entry, std::vector<float>* out, std::int32_t frames) {
        switch (entry) {
        case Entry::Process:
            gate.process(in0.data(), in1.data(), out[0].data(), out[1].data(), frames);
            break;
        case Entry::ProcessInPlace:
            out[0] = in0;
            out[1] = in1;
            gate.process(out[0].data(), out[1].data(), out[0].data(), out[1].data(), frames);
            break;
        case Entry::Replacing:
            gate.processReplacing(in0.data(), in1.data(), out[0].data(), out[1].data(), frames);
            break;
        case Entry::ReplacingInPlace:
            out[0] = in0;
            out[1] = in1;
            gate.processReplacing(out[0].data(), out[1].data(), out[0].data(), out[1].data(), frames);
            break;
        case Entry::ReplacingSharedOutput: // a mono host's single output buffer
            gate.processReplacing(in0.data(), in1.data(), out[0].data(), out[0].data(), frames);
            break;
        }
    }

    void expectSameState() {
        ASSERT_EQ(engine.numEvents, 0);
        ASSERT_EQ(engine.floorFadeState, reference.floorFadeState) << "at block " << blocks;
        ASSERT_EQ(engine.floorFadeCounter, reference.floorFadeCounter) << "at block " << blocks;
        for (int note = 0; note < kNumVoices; ++note) {
            const NoteVoice& a = engine.voices[note];
            const NoteVoice& b = reference.voices[note];
            ASSERT_EQ(a.velocity, b.velocity) << "note " << note << " at block " << blocks;
            ASSERT_EQ(a.attackLength, b.attackLength) << "note " << note << " at block " << blocks;
            ASSERT_EQ(a.releaseLength, b.releaseLength) << "note " << note << " at block " << blocks;
            ASSERT_EQ(a.releasePos, b.releasePos) << "note " << note << " at block " << blocks;
            if (a.attackLength != 0) {
                ASSERT_EQ(a.attackPos, b.attackPos) << "note " << note << " at block " << blocks;
            }
            if (a.velocity != 0) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(a.levelFactor),
                          std::bit_cast<std::uint32_t>(b.levelFactor));
                ASSERT_EQ(std::bit_cast<std::uint32_t>(a.fadeStep), std::bit_cast<std::uint32_t>(b.fadeStep));
            }
        }
    }

    static constexpr std::size_t kSameBuffersSize = 1100;
    bool sameBuffers = false;
    std::int32_t sameLength = 64;
    std::vector<float> sameOut[2];
    std::mt19937 random;
    StandaloneGate engine;
    ReferenceGate reference;
    std::vector<float> in0;
    std::vector<float> in1;
};

class ReferenceComparison : public ::testing::TestWithParam<float> {};

TEST_P(ReferenceComparison, LongRandomSessionsGiveIdenticalBits) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        Session session(GetParam(), seed * 7919u + static_cast<std::uint32_t>(GetParam()));
        while (session.blocks < 1500 && !HasFatalFailure()) {
            session.block();
        }
    }
}

TEST_P(ReferenceComparison, BlocksIntoTheSameBuffersGiveIdenticalBits) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        Session session(GetParam(), seed * 104729u + static_cast<std::uint32_t>(GetParam()));
        session.useSameBuffers();
        while (session.blocks < 3000 && !HasFatalFailure()) {
            session.block();
        }
    }
}

TEST_P(ReferenceComparison, ManyVoicesAtOnceGiveIdenticalBits) {
    // Dense chords of every note with ramps running and the floor moving underneath.
    Session session(GetParam(), 99);
    for (int round = 0; round < 60 && !HasFatalFailure(); ++round) {
        session.setParameter(kSlope, round % 3 == 0 ? 0.0f : 0.01f * static_cast<float>(round % 7));
        session.block(round % 2 == 0);
    }
}

TEST(ReferenceComparisonDense, AnEventOnEverySampleGivesIdenticalBitsInEveryFlushMode) {
    // Stretches of one sample with dozens of voices sounding, on awkward input values, under each of the
    // host's flush-to-zero and denormals-are-zero modes (MXCSR bits), into outputs apart from the inputs.
    const float awkward[] = {0.0f,           -0.0f,     FLT_TRUE_MIN,  -FLT_TRUE_MIN * 7.0f,
                             FLT_MIN * 0.5f, -FLT_MIN,  1e30f,         -3e-39f,
                             INFINITY,       -INFINITY, std::nanf(""), 0.25f,
                             -0.7f,          1e-20f,    FLT_MAX};
    constexpr std::int32_t kFrames = 600;
    std::vector<float> in0(kFrames);
    std::vector<float> in1(kFrames);
    for (std::int32_t i = 0; i < kFrames; ++i) {
        in0[i] = awkward[i % std::size(awkward)];
        in1[i] = awkward[(i * 7 + 3) % std::size(awkward)];
    }
    std::vector<MidiMessage> events;
    for (std::int32_t i = 0; i < kFrames; ++i) {
        const int note = (i * 37) % kNumVoices;
        events.push_back(i % 5 == 4 ? noteOff(note, i) : noteOn(note, 1 + (i * 11) % 127, i));
    }
    const struct {
        const char* name;
        unsigned bits;
    } modes[] = {{"none", 0},
                 {"FTZ", flush_modes::kFlushToZero},
                 {"DAZ", flush_modes::kDenormalsAreZero},
                 {"FTZ+DAZ", flush_modes::kFlushToZero | flush_modes::kDenormalsAreZero}};
    for (const auto& mode : modes) {
        if (mode.bits != 0 && !KEYHOLD_TEST_FLUSH_MODES) {
            continue;
        }
        SCOPED_TRACE(mode.name);
#if KEYHOLD_TEST_FLUSH_MODES
        const std::uint64_t saved = flush_modes::setFlushBits(mode.bits);
#endif
        StandaloneGate engine;
        ReferenceGate reference;
        engine.setParameter(kSlope, 0.02f); // ramps of about 50 samples, so most voices are in one
        reference.setParameter(kSlope, 0.02f);
        engine.setParameter(kFloor, 0.5f);
        reference.setParameter(kFloor, 0.5f);
        for (int block = 0; block < 3; ++block) {
            std::vector<float> engineOut[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
            std::vector<float> referenceOut[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
            engine.processEvents(events.data(), static_cast<int>(events.size()));
            reference.processEvents(events.data(), static_cast<int>(events.size()));
            engine.processReplacing(in0.data(), in1.data(), engineOut[0].data(), engineOut[1].data(),
                                    kFrames);
            reference.processReplacing(in0.data(), in1.data(), referenceOut[0].data(), referenceOut[1].data(),
                                       kFrames);
            for (int channel = 0; channel < 2; ++channel) {
                EXPECT_EQ(std::memcmp(engineOut[channel].data(), referenceOut[channel].data(),
                                      kFrames * sizeof(float)),
                          0)
                    << "block " << block << ", channel " << channel;
            }
        }
#if KEYHOLD_TEST_FLUSH_MODES
        flush_modes::restoreFlushBits(saved);
#endif
    }
}

INSTANTIATE_TEST_SUITE_P(SampleRates, ReferenceComparison, ::testing::Values(44100.0f, 48000.0f),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)); });

} // namespace

} // namespace keyhold::testing
