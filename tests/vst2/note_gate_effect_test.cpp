/*
 * Checks the gate effect's own behaviour: what construction sets, what suspend and resume touch,
 * how program names are cut, and who owns the editor. Most tests use an EffectProbe to plant
 * values straight into the effect's state, make one public call, and read the state back to see
 * both what changed and what did not. The plug-in tests use the full NoteGatePlugin, since that is
 * where the editor is made.
 */
#include "effect_probe.h"
#include "recording_host.h"
#include "vst2/note_gate_plugin.h"
#include "vst2/process_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace keyhold {
namespace {

using host::RecordingHost;
using testing::EffectProbe;

TEST(NoteGateEffect, ConstructionSetsTheRecordAndEndsSuspendedWithoutAskingTheHost) {
    RecordingHost host;
    EffectProbe effect(RecordingHost::callback());
    // Ends the test if the effect is not ready, since everything below relies on its state.
    ASSERT_TRUE(effect.isReady());

    const AEffect* record = effect.getAeffect();
    EXPECT_EQ(record->numPrograms, 1);
    EXPECT_EQ(record->numParams, 3);
    EXPECT_EQ(record->numInputs, 2);
    EXPECT_EQ(record->numOutputs, 2);
    EXPECT_EQ(record->flags, effFlagsCanMono | effFlagsCanReplacing | effFlagsNoSoundInStop);
    EXPECT_EQ(record->uniqueID, 0x4B686C64); // 'K' 'h' 'l' 'd'

    // Repeats the calculation in double and narrows it at the end, because the comparison is
    // exact; a square root taken in float might differ in the last bit.
    EXPECT_EQ(effect.slope.load(), static_cast<float>(std::sqrt(static_cast<double>(0.001f))));
    EXPECT_EQ(effect.velocityInfluence.load(), 0.0f);
    EXPECT_EQ(effect.floor.load(), 0.0f);
    EXPECT_EQ(effect.floorGain.load(), 0.0f);
    EXPECT_STREQ(effect.programName, "push the button");
    EXPECT_EQ(effect.floorFadeState, kFloorFadingIn);
    EXPECT_EQ(effect.floorFadeCounter, 0);
    EXPECT_EQ(effect.numEvents, 0);
    for (int note = 0; note < kNumVoices; ++note) {
        const NoteVoice& v = effect.voices[note];
        // The OR is zero only if all five integers are zero, so one check covers them.
        EXPECT_EQ(v.velocity | v.attackLength | v.attackPos | v.releaseLength | v.releasePos, 0) << note;
    }
    EXPECT_TRUE(host.calls().empty());
}

// Fills the state with values unlike those suspend leaves, then checks both the fields it resets
// and the ones it must keep.
TEST(NoteGateEffect, SuspendSilencesVoicesDropsEventsAndRestartsTheFloorOnly) {
    EffectProbe effect(nullptr);
    effect.setParameter(kSlope, 0.5f);
    effect.setParameter(kFloor, 0.5f);
    char name[] = "kept";
    effect.setProgramName(name);
    for (int note = 0; note < kNumVoices; ++note) {
        // Every field is non-zero, so a cleared one shows. The step 0.025 is 1/40, in keeping with
        // the lengths of 40.
        effect.voices[note] = NoteVoice{100, 0.75f, 40, 12, 40, 7, 0.025f};
    }
    effect.events[0] = MidiEventEntry{kEventNote, 60, 100, 5, 0};
    effect.numEvents = 1;
    effect.floorFadeState = kFloorFadingOut;
    effect.floorFadeCounter = 9;
    effect.scratchLeft[0] = 0.125f;

    effect.suspend();

    for (int note = 0; note < kNumVoices; ++note) {
        const NoteVoice& v = effect.voices[note];
        EXPECT_EQ(v.velocity | v.attackLength | v.attackPos | v.releaseLength | v.releasePos, 0) << note;
        EXPECT_EQ(v.levelFactor, 0.75f);
        EXPECT_EQ(v.fadeStep, 0.025f);
    }
    EXPECT_EQ(effect.numEvents, 0);
    // Events are dropped by setting the count to 0; the old entry stays in the array and is not
    // erased.
    EXPECT_EQ(effect.events[0].data1, 60);
    EXPECT_EQ(effect.floorFadeState, kFloorFadingIn);
    EXPECT_EQ(effect.floorFadeCounter, 0);
    EXPECT_EQ(effect.scratchLeft[0], 0.125f);
    EXPECT_EQ(effect.getParameter(kSlope), 0.5f);
    EXPECT_EQ(effect.getParameter(kFloor), 0.5f);
    // The gain that goes with a floor parameter of 0.5. It is stored apart from the parameter and
    // must survive too.
    EXPECT_EQ(effect.floorGain.load(), 0.125f);
    EXPECT_STREQ(effect.programName, "kept");
}

TEST(NoteGateEffect, ResumeOnlyAsksForMidi) {
    RecordingHost host;
    EffectProbe effect(RecordingHost::callback());
    // Planted so that the last check can show that resume leaves waiting events alone.
    effect.numEvents = 3;
    effect.resume();
    // Construction makes no host calls, so the one recorded call belongs to resume.
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].opcode, audioMasterWantMidi);
    EXPECT_EQ(host.calls()[0].value, 1);
    EXPECT_EQ(effect.numEvents, 3);
}

// Two limits apply: 31 characters are stored, but at most 23 are handed out. A name of 31 is
// therefore kept whole and read back as its first 23.
TEST(NoteGateEffect, ProgramNameKeepsWhatFitsAndHandsOutAtMostTheInterfaceLimit) {
    EffectProbe effect(nullptr);
    const std::string longName(200, 'n'); // longer than any buffer involved
    struct Case {
        std::string set;
        std::string stored; // what programName holds
        std::string read;   // what the host reads back
    };
    const Case cases[] = {
        {"lead", "lead", "lead"},
        {"", "", ""},
        {std::string(23, 'a'), std::string(23, 'a'), std::string(23, 'a')},
        {std::string(31, 'b'), std::string(31, 'b'), std::string(23, 'b')},
        {longName, std::string(31, 'n'), std::string(23, 'n')},
    };
    for (const Case& c : cases) {
        std::string text = c.set;
        effect.setProgramName(text.data());
        EXPECT_EQ(std::string(effect.programName), c.stored);

        char buffer[64];
        // A filler other than zero, so that a missing terminator or a byte written too far is
        // noticed.
        std::memset(buffer, 0x7f, sizeof buffer);
        effect.getProgramName(buffer);
        EXPECT_EQ(std::string(buffer), c.read);
        // 23 characters and the terminator fill bytes 0 to 23, so byte 24 is the first that must
        // stay untouched.
        EXPECT_EQ(buffer[24], 0x7f) << "wrote past the interface's program name size";
    }
}

TEST(NoteGateEffect, ProcessReplacingLeavesDefinedOutputs) {
    EffectProbe effect(nullptr);
    float in[2][8] = {};
    float out[2][8];
    // Both channels lie next to each other, so one fill covers all 16 samples. NaN equals nothing,
    // so a sample left unwritten fails the check below.
    std::fill(&out[0][0], &out[0][0] + 16, std::nanf(""));
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    effect.processReplacing(inputs, outputs, 8);
    for (const float* channel : outputs) {
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(channel[i], 0.0f);
        }
    }
    EXPECT_EQ(effect.processEvents(nullptr), 0);
}

TEST(NoteGatePlugin, MakesItsEditorWithItself) {
    NoteGatePlugin plugin(nullptr);
    EXPECT_NE(plugin.getEditor(), nullptr);
    EXPECT_EQ(plugin.getAeffect()->flags & effFlagsHasEditor, effFlagsHasEditor);
    EXPECT_FALSE(outOfMemory.load());
}

TEST(NoteGatePlugin, KeepsTheEditorItsFactoryMadeAndDeletesItOnClose) {
    // Static because a member function of a local class cannot use the enclosing function's
    // automatic variables.
    static int deleted = 0;
    struct CountedEditor : AEffEditor {
        using AEffEditor::AEffEditor;
        ~CountedEditor() override { ++deleted; }
    };
    // Stands in for the default editor factory, so the test can count the destruction of the very
    // editor it supplied.
    auto factory = [](NoteGateEffect& effect) -> EditorCreation {
        return {new CountedEditor(&effect), false};
    };
    auto* plugin = new NoteGatePlugin(nullptr, factory);
    AEffect* record = plugin->getAeffect();
    EXPECT_NE(plugin->getEditor(), nullptr);
    EXPECT_EQ(record->flags & effFlagsHasEditor, effFlagsHasEditor);
    // Deletes the plug-in and with it the editor. The record is part of what is freed, so only the
    // counter and the flag are read after this.
    EXPECT_EQ(record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(outOfMemory.load());
}

} // namespace
} // namespace keyhold
