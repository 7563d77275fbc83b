#include "core/gate_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keyhold {
namespace {

// Records each change with what the core answers for it at that moment.
struct RecordingObserver : ParameterObserver {
    explicit RecordingObserver(GateCore& core) : core(core) {}
    void parameterChanged(std::int32_t index, float value) override {
        calls.push_back(std::to_string(index) + "=" + std::to_string(value) + " reads " +
                        std::to_string(core.getParameter(index)));
    }
    GateCore& core;
    std::vector<std::string> calls;
};

TEST(GateCore, StartsReadyAtTheTablesInitialValues) {
    GateCore core;
    ASSERT_TRUE(core.isReady());
    for (int index = 0; index < kNumParams; ++index) {
        EXPECT_EQ(core.getParameter(index), kParameters[index].initial);
    }
    EXPECT_STREQ(core.programName(), "push the button");
    EXPECT_EQ(core.sampleRate(), 44100.0f);
}

TEST(GateCore, TellsTheObserverOfEveryIndexAfterTheStore) {
    GateCore core;
    RecordingObserver observer(core);
    core.setParameterObserver(&observer);
    core.setParameter(kFloor, 0.5f);
    core.setParameter(kNumParams, 0.25f); // stores nothing, is still told
    core.setParameterObserver(nullptr);
    core.setParameter(kSlope, 0.75f);
    const std::string slope = std::to_string(kParameters[kSlope].initial);
    EXPECT_EQ(observer.calls,
              (std::vector<std::string>{"2=0.500000 reads 0.500000", "3=0.250000 reads " + slope}));
    EXPECT_EQ(core.getParameter(kSlope), 0.75f);
    EXPECT_EQ(core.getParameter(-1), 0.75f) << "any other index reads the slope";
}

TEST(GateCore, KeepsAtMostThirtyOneCharactersOfAProgramName) {
    GateCore core;
    core.setProgramName("short");
    EXPECT_STREQ(core.programName(), "short");
    core.setProgramName(std::string(40, 'x').c_str());
    EXPECT_EQ(std::string(core.programName()), std::string(kProgramNameSize - 1, 'x'));
    core.suspend();
    EXPECT_EQ(std::string(core.programName()), std::string(kProgramNameSize - 1, 'x'));
}

TEST(GateCore, ARateNotAboveZeroCountsAsTheFallback) {
    GateCore core;
    core.setSampleRate(48000.0f);
    EXPECT_EQ(core.sampleRate(), 48000.0f);
    core.setSampleRate(0.0f);
    EXPECT_EQ(core.sampleRate(), 44100.0f);
    core.setSampleRate(-1.0f);
    EXPECT_EQ(core.sampleRate(), 44100.0f);
}

TEST(GateCore, ANoteOpensTheGateAtItsSampleAndSuspendDropsPendingNotes) {
    GateCore core;
    core.setParameter(kSlope, 0.0f); // no ramps: the note switches fully on at its sample
    const float in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    float out0[8];
    float out1[8];
    core.addMidiMessage(0x90, 60, 100, 5);
    core.addMidiMessage(0x90, 62, 100, 2); // arrives later, sounds earlier: sorted by offset
    core.addMidiMessage(0xF8, 0, 0, 0);    // a clock tick does not drive the gate
    core.sortEvents();
    core.renderReplacing(in, in, out0, out1, 8);
    EXPECT_EQ(std::vector<float>(out0, out0 + 8), (std::vector<float>{0, 0, 3, 4, 5, 12, 14, 16}));
    EXPECT_EQ(std::vector<float>(out1, out1 + 8), std::vector<float>(out0, out0 + 8));

    core.suspend();
    core.addMidiMessage(0x90, 64, 100, 0);
    core.suspend();
    core.sortEvents();
    core.renderAdding(in, in, out0, out1, 8);
    EXPECT_EQ(std::vector<float>(out0, out0 + 8), (std::vector<float>{0, 0, 3, 4, 5, 12, 14, 16}))
        << "silent after suspend: nothing added";
}

// The block walk of the formats whose changes come with the block: on eight samples of 1..8 with notes that
// switch on fully at slope 0 and start a three-second ramp (gain 0, then next to nothing) at slope 1.
struct WalkCase {
    const char* name;
    float slopeBefore;
    std::vector<ParameterChange> changes; // queued in this order
    std::vector<std::int32_t> noteOffsets;
    std::vector<float>
        expected; // out[i] / in[i]: 0 silent, 1 one note fully on, 2 two; -1 ramping (0 < x < 0.01)
    float slopeAfter;
};

TEST(GateCore, TheBlockWalkSplitsAtEachChangeAndHandsEachPieceItsNotes) {
    const std::vector<WalkCase> cases = {
        {"a change acts from its sample, before the note on that sample",
         0.0f,
         {{4, kSlope, 1.0f}},
         {2, 4},
         {0, 0, 1, 1, 1, 1.0001f, 1.0001f, 1.0001f},
         1.0f},
        {"a parameter's change queued for an earlier sample acts where the one before it does",
         1.0f,
         {{6, kSlope, 0.5f}, {2, kSlope, 0.0f}},
         {3},
         {0, 0, 0, 0, -1, -1, -1, -1},
         0.0f},
        {"offsets outside the block act at its first sample or after its last",
         1.0f,
         {{-5, kSlope, 0.0f}, {100, kSlope, 1.0f}},
         {0, 8},
         {1, 1, 1, 1, 1, 1, 1, 1},
         1.0f},
    };
    const float in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        GateCore core;
        core.setParameter(kSlope, c.slopeBefore);
        for (const ParameterChange& change : c.changes) {
            core.queueParameterChange(change.index, change.value, change.offset);
        }
        for (const std::int32_t offset : c.noteOffsets) {
            core.addMidiMessage(0x90, static_cast<std::uint8_t>(60 + offset), 100, offset);
        }
        float out0[8];
        float out1[8];
        core.renderReplacingWithChanges(in, in, out0, out1, 8);
        for (int i = 0; i < 8; ++i) {
            const float ratio = out0[i] / in[i];
            if (c.expected[i] < 0.0f) {
                EXPECT_TRUE(ratio > 0.0f && ratio < 0.01f) << "sample " << i << ": " << ratio;
            } else if (c.expected[i] == 1.0001f) {
                EXPECT_TRUE(ratio > 1.0f && ratio < 1.01f) << "sample " << i << ": " << ratio;
            } else {
                EXPECT_EQ(ratio, c.expected[i]) << "sample " << i;
            }
            EXPECT_EQ(out1[i], out0[i]);
        }
        EXPECT_EQ(core.getParameter(kSlope), c.slopeAfter);
        // Both lists are empty: the next block renders as the last one left it.
        core.renderReplacingWithChanges(in, in, out0, out1, 8);
        EXPECT_EQ(core.getParameter(kSlope), c.slopeAfter);
    }
}

// A layer's own changes reach it at their samples, in the walk with the core's; while it is on, every piece
// it surrounds is at most its longest.
TEST(GateCore, TheBlockWalkHandsALayerItsChangesAndPiecesItCanTake) {
    struct Piece {
        std::int64_t start, frames, outStart;
        bool operator==(const Piece&) const = default;
    };
    struct Layer : BlockLayer {
        bool isOn() const override { return on; }
        void beforePiece(const float* in0, const float*, std::int32_t frames) override {
            pieces.push_back({in0 - in, frames, -1});
        }
        void afterPiece(float* out0, float*, std::int32_t frames) override {
            ASSERT_FALSE(pieces.empty());
            EXPECT_EQ(pieces.back().frames, frames);
            pieces.back().outStart = out0 - out;
        }
        void setLayerParameter(std::int32_t index, float value) override {
            changes.push_back(
                std::to_string(index) + "=" + std::to_string(value) + " at " +
                std::to_string(pieces.empty() ? 0 : pieces.back().start + pieces.back().frames));
            on = value >= 0.5f;
        }
        const float* in = nullptr;
        float* out = nullptr;
        bool on = false;
        std::vector<Piece> pieces;
        std::vector<std::string> changes;
    };
    constexpr std::int32_t kLongest = BlockLayer::kMaxPieceFrames;
    const std::int32_t frames = 2 * kLongest + 4000;
    std::vector<float> in(frames, 0.5f), out0(frames), out1(frames);
    GateCore core;
    Layer layer;
    layer.in = in.data();
    layer.out = out0.data();
    core.queueParameterChange(kNumParams, 1.0f, 5);
    core.queueParameterChange(kSlope, 0.5f, kLongest + 100);
    core.queueParameterChange(kNumParams, 0.0f, 2 * kLongest + 1000);
    core.queueParameterChange(kNumParams + kMaxLayerParams, 1.0f, 7); // no parameter of anyone's
    core.renderReplacingWithChanges(in.data(), in.data(), out0.data(), out1.data(), frames, &layer);
    const std::int64_t tail = kLongest + 100;
    EXPECT_EQ(layer.pieces, (std::vector<Piece>{{5, kLongest, 5},
                                                {5 + kLongest, 100 - 5, 5 + kLongest},
                                                {tail, kLongest, tail},
                                                {tail + kLongest, 900, tail + kLongest}}));
    EXPECT_EQ(layer.changes, (std::vector<std::string>{
                                 "0=1.000000 at 0", "0=0.000000 at " + std::to_string(2 * kLongest + 1000)}));
    EXPECT_EQ(core.getParameter(kSlope), 0.5f);
}

TEST(GateCore, ChangesBeyondTheQueuesRoomStillTakeEffectInTheirOrder) {
    GateCore core;
    RecordingObserver observer(core);
    for (std::int32_t i = 0; i < kMaxParameterChanges; ++i) {
        core.queueParameterChange(kFloor, 0.25f, i % 8);
    }
    core.queueParameterChange(kFloor, 0.5f, 7);
    core.queueParameterChange(kVelocityInfluence, 0.75f, 0);
    core.queueParameterChange(kFloor, 1.0f, 2); // after the 0.5 of sample 7, as queued
    core.setParameterObserver(&observer);
    const float in[8] = {};
    float out0[8];
    float out1[8];
    core.renderReplacingWithChanges(in, in, out0, out1, 8);
    EXPECT_EQ(core.getParameter(kFloor), 1.0f);
    EXPECT_EQ(core.getParameter(kVelocityInfluence), 0.75f);
    ASSERT_EQ(observer.calls.size(), static_cast<std::size_t>(kMaxParameterChanges + 2));
    EXPECT_EQ(observer.calls.back(), "2=1.000000 reads 1.000000");
    core.setParameterObserver(nullptr);
}

// What the gate light reads after each block, whichever render call made it.
TEST(GateCore, PublishesTheSoundingNotesAndCountsTheNoteOnsItTook) {
    struct Message {
        std::uint8_t status, data1, data2;
        std::int32_t offset;
    };
    struct Step {
        const char* what;
        std::vector<Message> block;
        bool suspendFirst;
        std::uint32_t activity;
    } const steps[] = {
        {"nothing yet", {}, false, 0},
        {"a controller, a bend and a clock are no notes",
         {{0xB5, 7, 100, 0}, {0xE0, 0, 64, 1}, {0xF8, 0, 0, 2}},
         false,
         0},
        {"a note-on on any channel", {{0x93, 60, 100, 0}}, false, kGateSoundingBit | 1},
        {"a velocity-0 note-on ends it and counts for nothing", {{0x90, 60, 0, 0}}, false, 1},
        {"two notes that start and end inside the block",
         {{0x90, 61, 1, 0}, {0x80, 61, 0, 4}, {0x90, 62, 9, 5}, {0x90, 62, 0, 9}},
         false,
         3},
        {"a note still held when the block ends", {{0x90, 70, 127, 60}}, false, kGateSoundingBit | 4},
        {"suspend silences it; the count stays", {}, true, 4},
    };
    GateCore core;
    core.setParameter(kSlope, 0.0f); // no ramps: a released voice is silent at once
    float in[64] = {}, out0[64], out1[64];
    bool adding = false;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.suspendFirst) {
            core.suspend();
        } else {
            for (const Message& m : step.block) {
                core.addMidiMessage(m.status, m.data1, m.data2, m.offset);
            }
            core.sortEvents();
            adding = !adding;
            if (adding) {
                core.renderAdding(in, in, out0, out1, 64);
            } else {
                core.renderReplacing(in, in, out0, out1, 64);
            }
        }
        EXPECT_EQ(core.gateActivity(), step.activity);
    }
}

} // namespace
} // namespace keyhold
