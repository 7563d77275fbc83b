// The bundle loaded through lilv renders what the VST 2 module renders, sample for sample, when both get
// the same audio and events and the VST 2 module the parameter values the LV2 control ports map to.
#include "lv2_hosts.h"

#include "lv2/port_values.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace keyhold::lv2::testing {

namespace {

// Same numbers on every platform: integer arithmetic only.
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : state(seed) {}
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint32_t>(bound)); }
    float sample() { return static_cast<float>(static_cast<std::int32_t>(next()) - (1 << 23)) / (1 << 23); }

private:
    std::uint32_t state;
};

struct Block {
    std::vector<float> in0, in1;
    std::vector<MidiMessage> midi;
};

Block randomInput(Lcg& random, int frames) {
    Block block{std::vector<float>(frames), std::vector<float>(frames), {}};
    for (int i = 0; i < frames; ++i) {
        block.in0[i] = random.sample();
        block.in1[i] = random.sample();
    }
    return block;
}

::testing::AssertionResult sameBits(const std::vector<float>& actual, const std::vector<float>& expected) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(actual[i]) != std::bit_cast<std::uint32_t>(expected[i])) {
            return ::testing::AssertionFailure()
                   << "sample " << i << ": " << actual[i] << " where the VST 2 path gives " << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
}

struct SessionCase {
    const char* name;
    float sampleRate;
    std::uint32_t seed;
    int blocks;
    bool hostile; // in-place buffers, events outside the block, other event types, out-of-range controls
};

void PrintTo(const SessionCase& c, std::ostream* os) {
    *os << c.name;
}

class Session {
public:
    Session(const Lv2World& world, const SessionCase& c)
        : scenario(c), random(c.seed), lv2(world, c.sampleRate), vst(c.sampleRate) {}

    void run() {
        ASSERT_TRUE(lv2.isValid());
        ASSERT_TRUE(vst.isValid());
        constexpr int kBlockLengths[] = {1, 17, 64, 256, 511, 1024, 4096, 9000};
        long compared = 0;
        for (int block = 0; block < scenario.blocks; ++block) {
            if (block == scenario.blocks / 2) {
                // The host stops and restarts the audio.
                lv2.deactivate();
                lv2.activate();
                vst.suspend();
                vst.resume();
            }
            const int frames = kBlockLengths[random.below(8)];
            moveControl();
            Block input = randomInput(random, frames);
            sendEvents(input, frames);
            std::vector<float> expected0(frames), expected1(frames);
            vst.run(input.midi, input.in0.data(), input.in1.data(), expected0.data(), expected1.data(),
                    frames);
            std::vector<float> out0(frames), out1(frames);
            if (scenario.hostile && random.below(3) == 0) {
                // In place: the outputs are the input buffers.
                out0 = input.in0;
                out1 = input.in1;
                lv2.run(out0.data(), out1.data(), out0.data(), out1.data(),
                        static_cast<std::uint32_t>(frames));
            } else {
                lv2.run(input.in0.data(), input.in1.data(), out0.data(), out1.data(),
                        static_cast<std::uint32_t>(frames));
            }
            ASSERT_TRUE(sameBits(out0, expected0)) << "left, block " << block;
            ASSERT_TRUE(sameBits(out1, expected1)) << "right, block " << block;
            compared += frames;
        }
        EXPECT_GT(compared, 0);
    }

private:
    void moveControl() {
        if (random.below(4) != 0) {
            return;
        }
        const int index = random.below(3);
        float portValue = 0.0f;
        const bool outside = scenario.hostile && random.below(8) == 0;
        switch (index) {
        case kSlope: // mostly short, so that ramps end inside the session
            portValue = outside ? 3000.0f + static_cast<float>(random.below(500)) - 3250.0f * random.below(2)
                                : static_cast<float>(random.below(2000)) / 20.0f;
            break;
        case kVelocityInfluence:
            portValue = static_cast<float>(random.below(1001)) / 1000.0f + (outside ? 1.5f : 0.0f);
            break;
        default:
            portValue = outside ? -200.0f + 210.0f * random.below(2)
                                : -static_cast<float>(random.below(1300)) / 10.0f; // -130..0 dB
            break;
        }
        if (scenario.hostile && random.below(40) == 0) {
            portValue = std::numeric_limits<float>::quiet_NaN();
        }
        lv2.setControl(index, portValue);
        vst.setParameter(index, parameterForPortValue(index, portValue));
    }

    void sendEvents(Block& block, int frames) {
        SequenceBuffer& sequence = lv2.events();
        sequence.clear();
        const int count = random.below(49) * (random.below(3) == 0 ? 0 : 1);
        for (int i = 0; i < count; ++i) {
            // Unsorted, as some hosts send them; a hostile host also sends times past either end.
            std::int64_t frame = random.below(frames);
            if (scenario.hostile && random.below(10) == 0) {
                frame = random.below(2) == 0 ? frames + random.below(100) : -1 - random.below(100);
            }
            const auto channel = static_cast<std::uint8_t>(random.below(16));
            const auto note = static_cast<std::uint8_t>(36 + random.below(24));
            MidiMessage message{};
            switch (random.below(11)) {
            case 0:
                message = {static_cast<std::uint8_t>(0xE0 | channel), note,
                           static_cast<std::uint8_t>(random.below(128)), frame};
                break;
            case 1:
                message = {static_cast<std::uint8_t>(0xB0 | channel), 123, 0, frame};
                break;
            case 2:
                message = {static_cast<std::uint8_t>(0x90 | channel), note, 0, frame};
                break;
            case 3:
            case 4:
            case 5:
                message = {static_cast<std::uint8_t>(0x80 | channel), note,
                           static_cast<std::uint8_t>(random.below(128)), frame};
                break;
            case 6: // a controller that does not drive the gate
                message = {static_cast<std::uint8_t>(0xB0 | channel), 7, 100, frame};
                break;
            default:
                message = {static_cast<std::uint8_t>(0x90 | channel), note,
                           static_cast<std::uint8_t>(1 + random.below(127)), frame};
                break;
            }
            sequence.addMidi(message);
            block.midi.push_back(message);
            if (scenario.hostile && random.below(6) == 0) {
                // What the plug-in must not take for a note: a note-off of another type, and a cut-off one.
                const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(0x80 | channel), note, 0};
                sequence.addEvent(frame, lv2.urids().map(LV2_ATOM__Chunk), bytes, 3);
                sequence.addEvent(frame, lv2.urids().map("http://lv2plug.in/ns/ext/midi#MidiEvent"), bytes,
                                  2);
            }
        }
    }

    const SessionCase& scenario;
    Lcg random;
    Lv2Gate lv2;
    VstGate vst;
};

// The golden sessions' rates and seeds, and a long hostile run.
const SessionCase kSessions[] = {
    {"Golden44100", 44100.0f, 1u, 240, false},  {"Golden48000", 48000.0f, 2u, 240, false},
    {"Golden96000", 96000.0f, 3u, 240, false},  {"Golden22050", 22050.0f, 4u, 240, false},
    {"GoldenNoHostRate", 0.0f, 5u, 240, false}, {"LongHostile", 44100.0f, 77u, 3000, true},
};

class Lv2Session : public ::testing::TestWithParam<SessionCase> {};

TEST_P(Lv2Session, RendersAsTheVstPathToTheBit) {
    Lv2World world;
    Session(world, GetParam()).run();
}

INSTANTIATE_TEST_SUITE_P(Sessions, Lv2Session, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

// One block of each kind of bad input, against what a well-behaved host would have sent the VST 2 module.
// Each bad event, if taken, would change the sound: the note that opens the gate would end early.
struct BadInputCase {
    const char* name;
    void (*fill)(SequenceBuffer& sequence, UridMap& urids);
    std::vector<MidiMessage> reference;
};

constexpr MidiMessage kNoteOn{0x90, 60, 100, 10};
constexpr std::uint8_t kNoteOff[3] = {0x80, 60, 0};

const BadInputCase kBadInput[] = {
    {"OtherEventType",
     [](SequenceBuffer& s, UridMap& u) {
         s.addMidi(kNoteOn);
         s.addEvent(200, u.map(LV2_ATOM__Chunk), kNoteOff, 3);
     },
     {kNoteOn}},
    {"ShortMessage",
     [](SequenceBuffer& s, UridMap& u) {
         s.addMidi(kNoteOn);
         s.addEvent(200, u.map("http://lv2plug.in/ns/ext/midi#MidiEvent"), kNoteOff, 2);
     },
     {kNoteOn}},
    {"OutOfOrderKeepsArrivalOrderPerTime",
     [](SequenceBuffer& s, UridMap&) {
         s.addMidi({0x80, 60, 0, 300});
         s.addMidi(kNoteOn);
         s.addMidi({0x90, 60, 90, 300});
     },
     {{0x80, 60, 0, 300}, kNoteOn, {0x90, 60, 90, 300}}},
    {"PastEitherEnd",
     [](SequenceBuffer& s, UridMap&) {
         s.addMidi(kNoteOn);
         s.addMidi({0x80, 60, 0, 5000});
         s.addMidi({0x90, 64, 70, -3});
         s.addMidi({0x90, 65, 70, std::int64_t{1} << 40});
         s.addMidi({0x90, 66, 70, -(std::int64_t{1} << 40)});
     },
     {kNoteOn,
      {0x80, 60, 0, 5000},
      {0x90, 64, 70, -3},
      {0x90, 65, 70, INT32_MAX},
      {0x90, 66, 70, INT32_MIN}}},
    {"EventLongerThanTheSequence",
     [](SequenceBuffer& s, UridMap& u) {
         s.addMidi(kNoteOn);
         s.addEvent(200, u.map("http://lv2plug.in/ns/ext/midi#MidiEvent"), kNoteOff, 3);
         // The last event claims a body that runs past the end of the sequence.
         auto* event =
             reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<std::uint8_t*>(&s.sequence()->body) +
                                               s.sequence()->atom.size - sizeof(LV2_Atom_Event) - 8);
         event->body.size = 4096;
     },
     {kNoteOn}},
    {"BeatTimes",
     [](SequenceBuffer& s, UridMap& u) {
         s.addMidi(kNoteOn);
         s.sequence()->body.unit = u.map(LV2_ATOM__beatTime);
     },
     {}},
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
    *os << c.name;
}

class Lv2BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(Lv2BadInput, TakesWhatAWellBehavedHostWouldHaveSent) {
    constexpr int kFrames = 512;
    Lv2World world;
    Lv2Gate lv2(world, 44100.0);
    VstGate vst(44100.0f);
    ASSERT_TRUE(lv2.isValid());
    ASSERT_TRUE(vst.isValid());
    lv2.setControl(kFloor, -6.0f);
    vst.setParameter(kFloor, parameterForPortValue(kFloor, -6.0f));
    Lcg random(9);
    for (int block = 0; block < 2; ++block) {
        Block input = randomInput(random, kFrames);
        lv2.events().clear();
        if (block == 0) {
            GetParam().fill(lv2.events(), lv2.urids());
            input.midi = GetParam().reference;
        }
        std::vector<float> expected0(kFrames), expected1(kFrames), out0(kFrames), out1(kFrames);
        vst.run(input.midi, input.in0.data(), input.in1.data(), expected0.data(), expected1.data(), kFrames);
        lv2.run(input.in0.data(), input.in1.data(), out0.data(), out1.data(), kFrames);
        ASSERT_TRUE(sameBits(out0, expected0)) << "block " << block;
        ASSERT_TRUE(sameBits(out1, expected1)) << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, Lv2BadInput, ::testing::ValuesIn(kBadInput),
                         [](const auto& info) { return std::string(info.param.name); });

// A block with an audio port left unconnected leaves the gate as it was and silences the outputs it can;
// an unconnected control keeps its value, an unconnected sequence brings no events.
TEST(Lv2Unconnected, AudioPortsSilenceTheBlockAndTheGateStandsStill) {
    constexpr int kFrames = 256;
    Lv2World world;
    Lv2Gate lv2(world, 48000.0);
    VstGate vst(48000.0f);
    ASSERT_TRUE(lv2.isValid());
    ASSERT_TRUE(vst.isValid());
    Lcg random(3);
    for (int missing = 0; missing < 4; ++missing) {
        Block input = randomInput(random, kFrames);
        lv2.events().clear();
        lv2.events().addMidi({0x90, 60, 100, 0});
        std::vector<float> out0(kFrames, 1.0f), out1(kFrames, 1.0f);
        const float* in0 = missing == 0 ? nullptr : input.in0.data();
        const float* in1 = missing == 1 ? nullptr : input.in1.data();
        lv2.run(in0, in1, missing == 2 ? nullptr : out0.data(), missing == 3 ? nullptr : out1.data(),
                kFrames);
        for (int i = 0; i < kFrames; ++i) {
            ASSERT_EQ(out0[i], missing == 2 ? 1.0f : 0.0f) << "missing port " << missing;
            ASSERT_EQ(out1[i], missing == 3 ? 1.0f : 0.0f) << "missing port " << missing;
        }
    }
    // Nothing of those blocks happened: the next block is the VST 2 module's first.
    Block input = randomInput(random, kFrames);
    lv2.events().clear();
    std::vector<float> expected0(kFrames), expected1(kFrames), out0(kFrames), out1(kFrames);
    vst.run({}, input.in0.data(), input.in1.data(), expected0.data(), expected1.data(), kFrames);
    lv2.run(input.in0.data(), input.in1.data(), out0.data(), out1.data(), kFrames);
    EXPECT_TRUE(sameBits(out0, expected0));
    EXPECT_TRUE(sameBits(out1, expected1));
}

TEST(Lv2Unconnected, ControlsKeepTheirValueAndNoSequenceMeansNoEvents) {
    constexpr int kFrames = 1024;
    Lv2World world;
    Lv2Gate lv2(world, 44100.0);
    VstGate vst(44100.0f);
    ASSERT_TRUE(lv2.isValid());
    ASSERT_TRUE(vst.isValid());
    lv2.setControl(kFloor, -12.0f);
    lv2.setControl(kSlope, 1000.0f);
    vst.setParameter(kFloor, parameterForPortValue(kFloor, -12.0f));
    Lcg random(4);
    for (int block = 0; block < 3; ++block) {
        if (block == 1) {
            // The floor was applied and stays; the slope was never seen; events cannot arrive.
            lv2.disconnectControl(kFloor);
            lv2.setControl(kFloor, 0.0f);
            lv2.disconnectMidi();
        }
        Block input = randomInput(random, kFrames);
        lv2.events().clear();
        lv2.events().addMidi({0x90, 60, 100, 100});
        if (block == 0) {
            lv2.disconnectControl(kSlope);
            input.midi.push_back({0x90, 60, 100, 100});
        }
        std::vector<float> expected0(kFrames), expected1(kFrames), out0(kFrames), out1(kFrames);
        vst.run(input.midi, input.in0.data(), input.in1.data(), expected0.data(), expected1.data(), kFrames);
        lv2.run(input.in0.data(), input.in1.data(), out0.data(), out1.data(), kFrames);
        ASSERT_TRUE(sameBits(out0, expected0)) << "block " << block;
        ASSERT_TRUE(sameBits(out1, expected1)) << "block " << block;
    }
}

} // namespace

} // namespace keyhold::lv2::testing
