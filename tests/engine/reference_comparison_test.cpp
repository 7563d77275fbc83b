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

// The voices and the floor fade the same, and the event list emptied.
void expectSameGateState(StandaloneGate& engine, const ReferenceGate& reference, int blocks) {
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

    void expectSameState() { expectSameGateState(engine, reference, blocks); }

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

// Blocks that events cut into stretches of a sample or two, rendered voice by voice, against the reference:
// each case aims at one way a voice's run between its own events meets the other notes' stretches.
TEST(ReferenceComparisonDense, ShortStretchesGiveIdenticalBitsAndState) {
    constexpr float kThreeSamples = 0.00476f; // slope of a ramp of 3 samples at 44.1 kHz
    constexpr float kFiftySamples = 0.0194f;
    using Events = std::vector<MidiMessage>;
    struct Case {
        const char* name;
        float slope;
        float floor;
        float influence;
        std::int32_t frames;
        void (*events)(Events& events, std::mt19937& random, std::int32_t frames);
    };
    const Case cases[] = {
        {"releases end inside stretches of two or three samples", kThreeSamples, 0.5f, 0.0f, 700,
         [](Events& e, std::mt19937& random, std::int32_t frames) {
             for (std::int32_t i = 0; i < frames * 2 / 3; ++i) {
                 const int note = 60 + static_cast<int>(random() % 8);
                 const auto offset = static_cast<std::int32_t>(random() % frames);
                 e.push_back(random() % 2 ? noteOff(note, offset) : noteOn(note, 127, offset));
             }
         }},
        {"note-on and note-off pairs at one sample without ramps", 0.0f, 0.3f, 0.0f, 512,
         [](Events& e, std::mt19937& random, std::int32_t frames) {
             for (std::int32_t i = 0; i < frames; ++i) {
                 const int note = static_cast<int>(random() % 128);
                 if (random() % 2) {
                     e.push_back(noteOn(note, 100, i));
                     e.push_back(noteOff(note, i));
                 } else {
                     e.push_back(noteOff(note, i));
                     e.push_back(noteOn(note, 1 + static_cast<int>(random() % 127), i));
                 }
             }
         }},
        {"the floor fades in and out between bursts", kThreeSamples, 0.7f, 0.0f, 960,
         [](Events& e, std::mt19937& random, std::int32_t frames) {
             for (std::int32_t i = 0; i < frames; ++i) {
                 if (i % 24 < 12) {
                     const int note = 40 + static_cast<int>(random() % 4);
                     e.push_back(i % 24 < 8 ? noteOn(note, 90, i) : noteOff(note, i));
                 }
             }
         }},
        {"every note in reverse order, levels other than 1.0", kFiftySamples, 0.5f, 0.7f, 512,
         [](Events& e, std::mt19937&, std::int32_t frames) {
             for (int i = 0; i < 3000; ++i) {
                 const std::int32_t offset = frames - 1 - i * frames / 3000;
                 e.push_back((i / 128) % 2 ? noteOff(i % 128, offset) : noteOn(i % 128, 100, offset));
             }
         }},
        {"all-notes-off and pitch bends among the notes", kFiftySamples, 0.5f, 0.0f, 600,
         [](Events& e, std::mt19937& random, std::int32_t frames) {
             for (std::int32_t i = 0; i < frames; ++i) {
                 const auto roll = random() % 40;
                 if (roll == 0) {
                     e.push_back({0xB0, 123, 0, i});
                 } else if (roll < 4) {
                     e.push_back({0xE0, 0, 0x40, i});
                 } else {
                     const int note = static_cast<int>(random() % 128);
                     e.push_back(roll < 12 ? noteOff(note, i) : noteOn(note, 64, i));
                 }
             }
         }},
        {"more events than one window takes, thousands at one sample", kFiftySamples, 0.5f, 0.0f, 300,
         [](Events& e, std::mt19937& random, std::int32_t frames) {
             for (int i = 0; i < 9000; ++i) {
                 const auto offset = i < 3000 ? 100 : static_cast<std::int32_t>(random() % frames);
                 const int note = static_cast<int>(random() % 128);
                 e.push_back(random() % 3 == 0 ? noteOff(note, offset) : noteOn(note, 80, offset));
             }
         }},
        {"offsets before the block, at its end and beyond", kThreeSamples, 0.5f, 0.0f, 200,
         [](Events& e, std::mt19937& random, std::int32_t frames) {
             for (std::int32_t i = 0; i < frames * 2; ++i) {
                 const auto roll = random() % 10;
                 const std::int32_t offset = roll == 0   ? -static_cast<std::int32_t>(random() % 5)
                                             : roll == 1 ? frames + static_cast<std::int32_t>(random() % 3)
                                                         : static_cast<std::int32_t>(random() % frames);
                 const int note = static_cast<int>(random() % 16);
                 e.push_back(random() % 2 ? noteOff(note, offset) : noteOn(note, 127, offset));
             }
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::mt19937 random(7);
        StandaloneGate engine;
        ReferenceGate reference;
        for (const auto& [index, value] : {std::pair{kSlope, test.slope}, std::pair{kFloor, test.floor},
                                           std::pair{kVelocityInfluence, test.influence}}) {
            engine.setParameter(index, value);
            reference.setParameter(index, value);
        }
        const std::size_t size = static_cast<std::size_t>(test.frames);
        std::vector<float> in0(size);
        std::vector<float> in1(size);
        for (int block = 0; block < 3 && !::testing::Test::HasFailure(); ++block) {
            // Zeros of both signs, and an infinity or a NaN, which a voice's zero contribution turns into
            // NaN.
            const auto sample = [&random](float unusual) {
                const auto roll = random() % 32;
                return roll == 0   ? -0.0f
                       : roll == 1 ? unusual
                                   : std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
            };
            for (std::size_t i = 0; i < size; ++i) {
                in0[i] = sample(-INFINITY);
                in1[i] = sample(std::nanf(""));
            }
            Events events;
            test.events(events, random, test.frames);
            engine.processEvents(events.data(), static_cast<int>(events.size()));
            reference.processEvents(events.data(), static_cast<int>(events.size()));
            std::vector<float> engineOut[2] = {std::vector<float>(size, 9.0f),
                                               std::vector<float>(size, 9.0f)};
            std::vector<float> referenceOut[2] = {std::vector<float>(size), std::vector<float>(size)};
            engine.processReplacing(in0.data(), in1.data(), engineOut[0].data(), engineOut[1].data(),
                                    test.frames);
            reference.processReplacing(in0.data(), in1.data(), referenceOut[0].data(), referenceOut[1].data(),
                                       test.frames);
            for (int channel = 0; channel < 2; ++channel) {
                EXPECT_EQ(std::memcmp(engineOut[channel].data(), referenceOut[channel].data(),
                                      size * sizeof(float)),
                          0)
                    << "block " << block << ", channel " << channel;
            }
            expectSameGateState(engine, reference, block);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SampleRates, ReferenceComparison, ::testing::Values(44100.0f, 48000.0f),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)); });

} // namespace

} // namespace keyhold::testing
