// The VST3 bundle's audio against the VST 2 plug-in, bit for bit: the same input, notes and values, block
// after block. A parameter change at an offset must equal the VST 2 path with the block split there; a point
// of the parameter that MIDI controller 123 is mapped to must equal the VST 2 path given that controller at
// the point's offset, in the same block.
#include "core/parameters.h"
#include "vst2_reference.h"
#include "vst3_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace keyhold::vst3test {
namespace {

struct Change {
    int32 offset;
    int param;
    double value;
};

// A point of the all-notes-off parameter: its offset and the value the host hands on with it.
struct AllNotesOff {
    int32 offset;
    double value = 0.0;
};

// A note-on with the format's own velocity, and the MIDI velocity the reference gets for it.
struct RawNoteOn {
    int32 offset;
    int pitch;
    float velocity;
    int midiVelocity;
};

struct Block {
    int32 frames;
    std::vector<Note> notes;
    std::vector<Change> changes;
    std::vector<AllNotesOff> allNotesOff = {};
    std::vector<RawNoteOn> rawNotes = {}; // after the notes
};

struct RenderCase {
    const char* name;
    std::vector<Block> blocks;
    float sampleRate = 44100.0f;
};

// A repeatable input: a different pseudo-random signal on each channel and in each block.
void fillInput(std::vector<float>& left, std::vector<float>& right, unsigned seed) {
    unsigned state = seed * 2654435761u + 1;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int>(state >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
    };
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = next();
        right[i] = next() * 0.5f;
    }
}

// The reference's block: split at each change's offset (held to the block); each piece gets the notes that
// fall in it, at offsets from its start, and the changes at a split point are set after the piece before it,
// in parameter order, each parameter's points in their order. Notes beyond the block go to the last piece.
// Each all-notes-off is a controller 123 in the piece it falls in, listed before the notes, so that of one
// offset it comes first.
void referenceBlock(Vst2Reference& reference, const Block& block, float* const* in, float* const* out) {
    auto held = [&](int32 offset) { return std::clamp(offset, 0, block.frames); };
    std::vector<int32> cuts;
    for (const Change& change : block.changes) {
        cuts.push_back(held(change.offset));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    cuts.push_back(-1); // the last piece
    int32 start = 0;
    for (const int32 cut : cuts) {
        const bool last = cut < 0;
        const int32 end = last ? block.frames : cut;
        std::vector<Note> piece;
        for (const AllNotesOff& point : block.allNotesOff) {
            const int32 at = held(point.offset);
            if (at >= start && (at < end || last)) {
                piece.push_back({at - start, false, 0, 0, 0, true});
            }
        }
        for (Note note : block.notes) {
            const int32 at = held(note.offset);
            if (at >= start && (at < end || last)) {
                note.offset = at - start;
                piece.push_back(note);
            }
        }
        if (end > start || !piece.empty()) {
            float* pieceIn[2] = {in[0] + start, in[1] + start};
            float* pieceOut[2] = {out[0] + start, out[1] + start};
            reference.process(pieceIn, pieceOut, end - start, piece);
        }
        if (last) {
            break;
        }
        for (int param = 0; param < 3; ++param) {
            for (const Change& change : block.changes) {
                if (change.param == param && held(change.offset) == cut) {
                    reference.setParameter(param, static_cast<float>(change.value));
                }
            }
        }
        start = end;
    }
}

class Vst3Render : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ASSERT_TRUE(module.load(bundleLibrary(KEYHOLD_VST3_BUNDLE))) << module.error(); }

    // Runs the case through both and compares every block's output; `inPlace` hands the VST3 plug-in the
    // same buffers as input and output.
    void expectSameRender(const RenderCase& c, bool inPlace) {
        SCOPED_TRACE(c.name);
        Vst3Instance plugin(module.factory());
        ASSERT_TRUE(plugin.ready());
        ASSERT_TRUE(plugin.start(c.sampleRate, 8192));
        Vst2Reference reference;
        ASSERT_TRUE(reference.open(KEYHOLD_VST2_PLUGIN, c.sampleRate));
        ParamID allNotesOff = 0;
        ASSERT_EQ(midiAssignment(plugin.controller, 0, 0, kCtrlAllNotesOff, allNotesOff), kResultTrue);

        unsigned seed = 1;
        for (std::size_t b = 0; b < c.blocks.size(); ++b) {
            const Block& block = c.blocks[b];
            const auto frames = static_cast<std::size_t>(block.frames);
            std::vector<float> inL(frames), inR(frames);
            fillInput(inL, inR, seed++);

            std::vector<float> refL(frames), refR(frames);
            float* refIn[2] = {inL.data(), inR.data()};
            float* refOut[2] = {refL.data(), refR.data()};
            Block referenced = block;
            for (const RawNoteOn& raw : block.rawNotes) {
                referenced.notes.push_back({raw.offset, true, raw.pitch, raw.midiVelocity});
            }
            referenceBlock(reference, referenced, refIn, refOut);

            EventList events;
            for (const Note& note : block.notes) {
                if (note.on) {
                    events.noteOn(note.offset, note.pitch, note.velocity, note.channel);
                } else {
                    events.noteOff(note.offset, note.pitch, note.channel);
                }
            }
            for (const RawNoteOn& raw : block.rawNotes) {
                events.noteOnWithVelocity(raw.offset, raw.pitch, raw.velocity);
            }
            ParameterChanges changes;
            for (const Change& change : block.changes) {
                changes.add(static_cast<ParamID>(change.param), change.offset, change.value);
            }
            for (const AllNotesOff& point : block.allNotesOff) {
                changes.add(allNotesOff, point.offset, point.value);
            }
            std::vector<float> outL(frames, 7.0f), outR(frames, 7.0f);
            if (inPlace) {
                outL = inL;
                outR = inR;
            }
            const float* in[2] = {inPlace ? outL.data() : inL.data(), inPlace ? outR.data() : inR.data()};
            float* out[2] = {outL.data(), outR.data()};
            ASSERT_EQ(plugin.process(in, out, block.frames, &events, &changes), kResultOk);

            for (std::size_t i = 0; i < frames; ++i) {
                if (std::memcmp(&outL[i], &refL[i], sizeof(float)) != 0 ||
                    std::memcmp(&outR[i], &refR[i], sizeof(float)) != 0) {
                    FAIL() << "block " << b << " differs first at sample " << i << ": " << outL[i] << " "
                           << outR[i] << " instead of " << refL[i] << " " << refR[i];
                }
            }
            EXPECT_EQ(events.references(), 0);
            EXPECT_EQ(changes.references(), 0);
        }
    }

    Vst3Module module;
};

std::vector<Block> repeat(const Block& block, int times) {
    return std::vector<Block>(static_cast<std::size_t>(times), block);
}

std::vector<RenderCase> renderCases() {
    std::vector<RenderCase> cases;
    cases.push_back({"notes across blocks, floor open, values set at the first sample",
                     {{512,
                       {{0, true, 60, 100}, {100, true, 64, 64}, {300, true, 67, 127}},
                       {{0, 2, 0.5}, {0, 0, 0.1}, {0, 1, 0.7}}},
                      {512, {{50, false, 60, 0}, {400, false, 64, 0}}, {}},
                      {512, {{10, false, 67, 0}}, {}},
                      {512, {}, {}}}});
    cases.push_back({"changes inside the block, between and at the notes' offsets",
                     {{512, {{0, true, 60, 90}}, {{50, 2, 0.3}, {400, 2, 0.9}}},
                      {512,
                       {{100, true, 62, 30}, {101, true, 65, 120}, {200, false, 60, 0}, {300, false, 62, 0}},
                       {{100, 1, 1.0}, {101, 1, 0.25}, {200, 0, 0.05}, {256, 2, 0.0}}},
                      {512, {{20, false, 65, 0}, {300, true, 60, 80}}, {{299, 0, 0.02}, {300, 1, 0.5}}}}});
    cases.push_back({"a parameter moving in many points within one block",
                     {{1024,
                       {{0, true, 48, 127}, {700, false, 48, 0}},
                       {{0, 2, 0.0},
                        {128, 2, 0.2},
                        {256, 2, 0.4},
                        {384, 2, 0.6},
                        {512, 2, 0.8},
                        {640, 2, 1.0},
                        {768, 2, 0.5},
                        {896, 2, 0.25},
                        {640, 0, 0.15}}},
                      {1024, {}, {{1, 2, 0.75}, {1023, 2, 0.1}}}}});
    cases.push_back({"changes at the block's end and notes beyond it",
                     {{256, {{0, true, 70, 100}, {256, false, 70, 0}, {300, true, 71, 50}}, {{256, 0, 0.2}}},
                      {256, {{-10, false, 71, 0}, {255, true, 72, 10}}, {{-3, 2, 0.6}, {256, 2, 0.2}}},
                      {256, {}, {}}}});
    cases.push_back(
        {"notes listed out of order, on several channels",
         {{512,
           {{300, true, 40, 70, 9}, {10, true, 41, 90, 0}, {300, false, 41, 0, 15}, {5, true, 42, 20, 3}},
           {{150, 1, 0.9}, {0, 2, 0.4}}},
          {512, {{200, false, 40, 0, 9}, {100, false, 42, 0, 3}}, {}}}});
    {
        // Each velocity, one note after the other, with the level following the velocity fully.
        Block block{4096, {}, {{0, 1, 1.0}, {0, 0, 0.0}}};
        for (int v = 0; v < 128; ++v) {
            block.notes.push_back({v * 32, true, v % 128, v});
            block.notes.push_back({v * 32 + 16, false, v % 128, 0});
        }
        cases.push_back({"every MIDI velocity comes back exactly", {block}});
    }
    cases.push_back({"single-sample blocks with changes and notes",
                     repeat({1, {{0, true, 60, 100}}, {{0, 2, 0.5}, {1, 2, 0.25}}}, 40)});
    cases.push_back({"an empty block carrying changes and notes, then audio",
                     {{0, {{0, true, 60, 127}, {5, true, 61, 64}}, {{0, 2, 0.8}, {0, 0, 0.3}}},
                      {512, {{100, false, 60, 0}}, {{0, 1, 0.6}}},
                      {7, {}, {}}}});
    cases.push_back({"an all-notes-off lets go of the notes before it, not of one starting on its sample",
                     {{512,
                       {{0, true, 60, 100}, {100, true, 64, 64}, {300, true, 67, 127}, {450, false, 67, 0}},
                       {{0, 2, 0.3}, {0, 0, 0.05}},
                       {{300}}},
                      {512,
                       {{0, true, 61, 90}, {100, true, 62, 40}, {400, true, 63, 80}},
                       {},
                       {{200, 1.0}, {200, 0.0}, {350, 0.5}, {380, std::nan("")}}},
                      {512, {{300, false, 63, 0}}, {}}}});
    cases.push_back({"an all-notes-off at a change, at the block's ends and in an empty block",
                     {{256, {{0, true, 70, 100}, {20, true, 72, 100, 5}}, {{100, 2, 0.4}}, {{100}, {256}}},
                      {256, {{10, true, 71, 50}, {30, true, 73, 60}}, {{-3, 2, 0.6}}, {{-5}, {40}, {300}}},
                      {0, {{0, true, 74, 127}}, {}, {{0}}},
                      {256, {{50, true, 75, 30}}, {{0, 1, 1.0}}, {}}}});
    // One rule in every format: a note-on of velocity 0, below 0 or not a number lets a held key go, as
    // MIDI's note-on of velocity 0 does; above 1 counts as 1.
    cases.push_back(
        {"bad velocities on held keys",
         {{256,
           {{0, true, 60, 100}, {0, true, 61, 100}, {0, true, 62, 100}, {0, true, 63, 100}},
           {{0, 2, 0.25}}},
          {256,
           {},
           {},
           {},
           {{10, 60, 0.0f, 0}, {20, 61, std::nanf(""), 0}, {30, 62, -1.0f, 0}, {40, 63, 2.0f, 127}}},
          {256, {}, {}}}});
    cases.push_back({"a higher sample rate",
                     {{2048, {{0, true, 60, 100}, {1000, false, 60, 0}}, {{0, 0, 0.2}, {500, 2, 0.3}}},
                      {2048, {{1, true, 62, 40}}, {}}},
                     96000.0f});
    return cases;
}

TEST_P(Vst3Render, EqualsTheVst2PathSplitAtEachChange) {
    for (const RenderCase& c : renderCases()) {
        expectSameRender(c, GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Buffers, Vst3Render, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("InPlace") : std::string("Separate");
                         });

TEST(Vst3Lifecycle, SwitchingOffProcessingOrTheComponentActsAsTheVst2Suspend) {
    Vst3Module module;
    ASSERT_TRUE(module.load(bundleLibrary(KEYHOLD_VST3_BUNDLE))) << module.error();
    enum class Switch { Processing, Active };
    for (const Switch what : {Switch::Processing, Switch::Active}) {
        SCOPED_TRACE(what == Switch::Processing ? "setProcessing" : "setActive");
        Vst3Instance plugin(module.factory());
        ASSERT_TRUE(plugin.start(44100.0, 512));
        Vst2Reference reference;
        ASSERT_TRUE(reference.open(KEYHOLD_VST2_PLUGIN, 44100.0f));

        std::vector<float> inL(512), inR(512), outL(512), outR(512), refL(512), refR(512);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        float* ref[2] = {refL.data(), refR.data()};
        for (int block = 0; block < 3; ++block) {
            fillInput(inL, inR, static_cast<unsigned>(block + 10));
            EventList events;
            ParameterChanges changes;
            std::vector<Note> notes;
            if (block == 0) {
                // A note held across the switch, the floor open, and a note pending for after it.
                events.noteOn(10, 60, 100);
                events.noteOn(600, 61, 100);
                notes = {{10, true, 60, 100}, {600, true, 61, 100}};
                changes.add(2, 0, 0.5);
                reference.setParameter(kFloor, 0.5f);
            }
            reference.process(in, ref, 512, notes);
            ASSERT_EQ(plugin.process(in, out, 512, &events, &changes), kResultOk);
            ASSERT_EQ(std::memcmp(outL.data(), refL.data(), 512 * sizeof(float)), 0) << "block " << block;
            ASSERT_EQ(std::memcmp(outR.data(), refR.data(), 512 * sizeof(float)), 0) << "block " << block;
            if (block == 1) {
                if (what == Switch::Processing) {
                    plugin.processor->setProcessing(false);
                    plugin.processor->setProcessing(true);
                } else {
                    plugin.processor->setProcessing(false);
                    plugin.component->setActive(false);
                    plugin.component->setActive(true);
                    plugin.processor->setProcessing(true);
                }
                reference.suspendAndResume();
            }
        }
    }
}

// While the bypass is on the output is the input, bit for bit; each switch fades over 18 samples, a step of
// 1/18 a sample, as the floor fades. The gate runs on beneath it: outside the fades the output is the VST 2
// path's, its block split where the switches fall, notes given and let go while bypassed included.
TEST(Vst3Bypass, TheOutputIsTheInputWhileOnAndEachSwitchFades) {
    Vst3Module module;
    ASSERT_TRUE(module.load(bundleLibrary(KEYHOLD_VST3_BUNDLE))) << module.error();
    constexpr int kBypass = 3; // a change of this index is a point of the bypass
    const std::vector<Block> blocks = {
        {512, {{0, true, 60, 100}}, {{0, 2, 0.5}, {100, kBypass, 1.0}, {400, kBypass, 0.0}}},
        {512, {{300, true, 64, 50}}, {{5, kBypass, 0.9}}},
        {512, {{50, false, 60, 0}}, {}},
        {512, {{100, false, 64, 0}}, {{0, kBypass, 0.2}, {260, 2, 0.0}}},
        {512, {}, {}},
        // A block longer than the plug-in's scratch, bypassed over the open floor, and back.
        {40000, {}, {{0, 2, 0.7}, {1, kBypass, 1.0}}},
        {512, {}, {{3, kBypass, 0.0}}},
    };
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "apart");
        Vst3Instance plugin(module.factory());
        ASSERT_TRUE(plugin.start(44100.0, 40000));
        Vst2Reference reference;
        ASSERT_TRUE(reference.open(KEYHOLD_VST2_PLUGIN, 44100.0f));
        bool on = false;
        int fade = 0; // 0: the gate's output, 18: the input
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const Block& block = blocks[b];
            const auto frames = static_cast<std::size_t>(block.frames);
            std::vector<float> inL(frames), inR(frames), refL(frames), refR(frames);
            fillInput(inL, inR, static_cast<unsigned>(b + 20));
            float* refIn[2] = {inL.data(), inR.data()};
            float* refOut[2] = {refL.data(), refR.data()};
            referenceBlock(reference, block, refIn, refOut);

            EventList events;
            for (const Note& note : block.notes) {
                note.on ? events.noteOn(note.offset, note.pitch, note.velocity)
                        : events.noteOff(note.offset, note.pitch);
            }
            ParameterChanges changes;
            for (const Change& change : block.changes) {
                changes.add(change.param == kBypass ? 1000 : static_cast<ParamID>(change.param),
                            change.offset, change.value);
            }
            std::vector<float> outL = inPlace ? inL : std::vector<float>(frames, 7.0f);
            std::vector<float> outR = inPlace ? inR : std::vector<float>(frames, 7.0f);
            const float* in[2] = {inPlace ? outL.data() : inL.data(), inPlace ? outR.data() : inR.data()};
            float* out[2] = {outL.data(), outR.data()};
            ASSERT_EQ(plugin.process(in, out, block.frames, &events, &changes), kResultOk);

            for (int32 i = 0; i < block.frames; ++i) {
                for (const Change& change : block.changes) {
                    if (change.param == kBypass && change.offset == i) {
                        on = change.value >= 0.5;
                    }
                }
                fade = std::clamp(fade + (on ? 1 : -1), 0, 18);
                const float share = static_cast<float>(fade) * 0.055555556f;
                for (const auto& [got, dry, wet] :
                     {std::tuple{outL[i], inL[i], refL[i]}, {outR[i], inR[i], refR[i]}}) {
                    const float expected = fade == 0 ? wet : fade == 18 ? dry : wet + (dry - wet) * share;
                    ASSERT_EQ(std::memcmp(&got, &expected, sizeof(float)), 0)
                        << "block " << b << " sample " << i << ": " << got << " instead of " << expected;
                }
            }
        }
    }
}

} // namespace
} // namespace keyhold::vst3test
