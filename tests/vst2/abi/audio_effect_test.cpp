/*
 * Builds bare AudioEffectX objects and logging subclasses, drives them through the function
 * pointers of their AEffect record as a host would, and checks which virtuals are reached, in
 * which order and with what answers. The logging effect and editor append to one Log that each
 * test owns, so a single comparison covers the order of calls across both objects. Calls in the
 * other direction, from effect to host, are caught by a RecordingHost, or go nowhere when the
 * callback is null. The log must outlive the objects that write to it, because their destructors
 * write too.
 */
#include "recording_host.h"
#include "vst2/abi/aeff_editor.h"
#include "vst2/abi/audio_effect_x.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using keyhold::host::RecordingHost;
using Log = std::vector<std::string>;

class LoggingEditor : public AEffEditor {
public:
    // Only a reference to the log is kept, so the log has to be declared before the effect that
    // may end up deleting this editor.
    LoggingEditor(AudioEffect* effect, Log& log) : AEffEditor(effect), log(log) {}
    ~LoggingEditor() override { log.push_back("editor deleted"); }
    // Hands out the address of its own member, which the caller may use only while the editor
    // lives. The test compares that address, so the numbers in the rectangle do not matter.
    bool getRect(ERect** rect) override {
        *rect = &size;
        return true;
    }
    bool open(void* parent) override {
        // The base call records the parent, which is what getSystemWindow answers later. Without
        // it the editor test would find no window.
        AEffEditor::open(parent);
        log.push_back("editor open");
        return true;
    }
    void close() override {
        // Clears the window the base recorded in open, so getSystemWindow answers null again.
        AEffEditor::close();
        log.push_back("editor close");
    }
    void idle() override { log.push_back("editor idle"); }

    ERect size{0, 0, 240, 400};

private:
    Log& log;
};

// Logs each virtual the dispatcher reaches.
class LoggingEffect : public AudioEffectX {
public:
    // The base takes programs before parameters, so this effect has three programs (0 to 2) and
    // two parameters (0 and 1).
    LoggingEffect(audioMasterCallback host, Log& log) : AudioEffectX(host, 3, 2), log(log) {}
    ~LoggingEffect() override { log.push_back("effect deleted"); }

    void close() override { log.push_back("close"); }
    void suspend() override { log.push_back("suspend"); }
    void resume() override { log.push_back("resume"); }
    // std::to_string prints a float with six decimals, so 0.25 is logged as "0.250000" and
    // expected entries must be spelled that way.
    void setParameter(VstInt32 index, float value) override {
        log.push_back("setParameter " + std::to_string(index) + " " + std::to_string(value));
    }
    // The answer depends on the index, so index 1 giving 1.5 proves that the index came through.
    // The call is not logged.
    float getParameter(VstInt32 index) override { return static_cast<float>(index) + 0.5f; }
    // The channel pointers are never read, which lets tests pass null channels.
    void process(float**, float**, VstInt32 frames) override {
        log.push_back("process " + std::to_string(frames));
    }
    void processReplacing(float**, float**, VstInt32 frames) override {
        log.push_back("processReplacing " + std::to_string(frames));
    }
    void getParameterName(VstInt32 index, char* text) override {
        std::strcpy(text, "name");
        log.push_back("getParameterName " + std::to_string(index));
    }
    // Answers 1 so that a dispatch that got here can be told from one stopped at a null pointer,
    // which answers 0. The events are not read.
    VstInt32 processEvents(VstEvents*) override {
        log.push_back("processEvents");
        return 1;
    }

    using AudioEffect::getEditor;
    // Reads the stored program directly, so a test can check it apart from what effGetProgram
    // answers.
    VstInt32 program() const { return curProgram; }

private:
    Log& log;
};

// Goes through the record's function pointer and not a C++ method, so the static entry point and
// its way back to the object are exercised as well.
VstIntPtr dispatch(AudioEffect& effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                   void* ptr = nullptr, float opt = 0.0f) {
    AEffect* record = effect.getAeffect();
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

TEST(AudioEffectRecord, StartsWithTheInterfaceDefaults) {
    AudioEffectX effect(nullptr, 3, 2);
    const AEffect* record = effect.getAeffect();
    EXPECT_EQ(record->magic, fourCharCode('V', 's', 't', 'P'));
    // The entry points receive only the record, and this pointer leads from it back to the C++
    // object.
    EXPECT_EQ(record->object, &effect);
    EXPECT_NE(record->dispatcher, nullptr);
    EXPECT_NE(record->process, nullptr);
    EXPECT_NE(record->processReplacing, nullptr);
    EXPECT_NE(record->setParameter, nullptr);
    EXPECT_NE(record->getParameter, nullptr);
    EXPECT_EQ(record->processDoubleReplacing, nullptr);
    EXPECT_EQ(record->numPrograms, 3);
    EXPECT_EQ(record->numParams, 2);
    EXPECT_EQ(record->flags, 0);
    EXPECT_EQ(record->ioRatio, 1.0f);
    EXPECT_EQ(record->initialDelay, 0);
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(effect.getSampleRate(), 44100.0f);
    EXPECT_EQ(effect.getBlockSize(), 1024);
}

// Each entry is given a different number, so crossed pointers or lost arguments would show in the
// log. getParameter is checked by its answer because it leaves no entry.
TEST(AudioEffectRecord, EntryPointsReachTheVirtuals) {
    Log log;
    LoggingEffect effect(nullptr, log);
    AEffect* record = effect.getAeffect();
    float* channels[2] = {nullptr, nullptr};
    record->process(record, channels, channels, 16);
    record->processReplacing(record, channels, channels, 32);
    record->setParameter(record, 1, 0.25f);
    EXPECT_EQ(record->getParameter(record, 1), 1.5f);
    EXPECT_EQ(log, (Log{"process 16", "processReplacing 32", "setParameter 1 0.250000"}));
}

TEST(AudioEffectDispatcher, DefaultAnswers) {
    AudioEffectX effect(nullptr, 1, 1);
    // A real buffer for the opcodes that take one. For effCanDo or effGetEffectName a null pointer
    // would give 0 by itself, so only a non-null one shows that the 0 is the base's own answer.
    char text[64] = "x";
    struct Case {
        VstInt32 opcode;
        void* ptr;
        VstIntPtr answer;
    };
    const Case cases[] = {
        {effIdentify, nullptr, fourCharCode('N', 'v', 'E', 'f')},
        {effGetVstVersion, nullptr, 2200},
        {effCanBeAutomated, nullptr, 1},
        {effGetChunk, text, 0},
        {effSetChunk, text, 0},
        {effSetBypass, nullptr, 0},
        {effOfflineRun, nullptr, 0},
        {effGetProgramNameIndexed, text, 0},
        {effGetPlugCategory, nullptr, 0},
        {effGetTailSize, nullptr, 0},
        {effGetVendorVersion, nullptr, 0},
        {effGetEffectName, text, 0}, // the base has no name to give
        {effCanDo, text, 0},         // nor any capability to claim
        {effProcessEvents, text, 0},
        {effEditOpen, nullptr, 0}, // no editor
        {effEditGetRect, text, 0},
        {effEditClose, nullptr, 0},
        {effEditIdle, nullptr, 0},
        {999, nullptr, 0},
    };
    for (const Case& c : cases) {
        // The opcode is printed because a failure in any row reports the same source line.
        EXPECT_EQ(dispatch(effect, c.opcode, 0, 0, c.ptr), c.answer) << "opcode " << c.opcode;
    }
}

TEST(AudioEffectDispatcher, StoresSampleRateBlockSizeAndProgramsThatExist) {
    Log log;
    LoggingEffect effect(nullptr, log);
    // The sample rate travels in the float argument, the block size in the integer value.
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(effect, effSetBlockSize, 0, 256);
    EXPECT_EQ(effect.getSampleRate(), 48000.0f);
    EXPECT_EQ(effect.getBlockSize(), 256);

    // The rows run in order on one effect, so a refused request must leave the program of the row
    // before. With three programs, 2 is taken, then 3 and -1 are out of range and leave 2, and 0
    // is taken again.
    const struct {
        VstIntPtr requested;
        VstInt32 after;
    } programs[] = {{2, 2}, {3, 2}, {-1, 2}, {0, 0}, {VstIntPtr{1} << 40, 0}};
    for (const auto& p : programs) {
        dispatch(effect, effSetProgram, 0, p.requested);
        EXPECT_EQ(effect.program(), p.after) << p.requested;
        EXPECT_EQ(dispatch(effect, effGetProgram), p.after);
    }
}

TEST(AudioEffectDispatcher, MainsChangedSuspendsOnZeroAndResumesOtherwise) {
    Log log;
    LoggingEffect effect(nullptr, log);
    dispatch(effect, effMainsChanged, 0, 1);
    dispatch(effect, effMainsChanged, 0, 0);
    // A negative value also resumes, so the dispatcher compares with zero and does not look for 1
    // or for a positive number.
    dispatch(effect, effMainsChanged, 0, -3);
    EXPECT_EQ(log, (Log{"resume", "suspend", "resume"}));
}

// The dispatcher must stop a null pointer before the virtual, since overrides such as
// getParameterName write through it unchecked.
TEST(AudioEffectDispatcher, NullBuffersAnswerZeroAndReachNothing) {
    Log log;
    LoggingEffect effect(nullptr, log);
    for (VstInt32 opcode : {effSetProgramName, effGetProgramName, effGetParamLabel, effGetParamDisplay,
                            effGetParamName, effGetEffectName, effGetErrorText, effGetVendorString,
                            effGetProductString, effCanDo, effProcessEvents, effEditGetRect}) {
        EXPECT_EQ(dispatch(effect, opcode, 1, 0, nullptr), 0) << "opcode " << opcode;
    }
    EXPECT_TRUE(log.empty());

    // The same opcodes with real pointers do get through, so the zeros above came from the null
    // pointers and not from unhandled opcodes.
    char text[16];
    EXPECT_EQ(dispatch(effect, effGetParamName, 1, 0, text), 1);
    VstEvents events{};
    EXPECT_EQ(dispatch(effect, effProcessEvents, 0, 0, &events), 1);
    EXPECT_EQ(log, (Log{"getParameterName 1", "processEvents"}));
}

TEST(AudioEffectEditor, SetEditorRaisesTheFlagAndEditorOpcodesReachIt) {
    Log log;
    LoggingEffect effect(nullptr, log);
    // Held by a raw pointer because setEditor hands the editor to the effect. The end of the test
    // takes it back.
    auto* editor = new LoggingEditor(&effect, log);
    effect.setEditor(editor);
    EXPECT_EQ(effect.getAeffect()->flags & effFlagsHasEditor, effFlagsHasEditor);

    ERect* rect = nullptr;
    EXPECT_EQ(dispatch(effect, effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect, &editor->size);
    // Serves only as an address to compare; nothing is ever read from it as a window.
    int parent = 0;
    EXPECT_EQ(dispatch(effect, effEditOpen, 0, 0, &parent), 1);
    EXPECT_EQ(editor->getSystemWindow(), &parent);
    EXPECT_EQ(dispatch(effect, effEditIdle), 1);
    EXPECT_EQ(dispatch(effect, effEditClose), 1);
    EXPECT_EQ(editor->getSystemWindow(), nullptr);
    EXPECT_EQ(log, (Log{"editor open", "editor idle", "editor close"}));

    // Detaching clears the flag but does not delete the editor. It must come before the delete
    // below, or the effect would delete the same editor again when it is destroyed.
    effect.setEditor(nullptr);
    EXPECT_EQ(effect.getAeffect()->flags & effFlagsHasEditor, 0);
    delete editor;
}

TEST(AudioEffectEditor, BaseEditorHasNoRectAndDoesNotOpen) {
    AudioEffectX effect(nullptr, 1, 1);
    // Lives on the stack and is never passed to setEditor, so the effect does not try to delete
    // it.
    AEffEditor editor(&effect);
    EXPECT_EQ(editor.getEffect(), &effect);
    ERect someRect{};
    // Starts non-null so that the check below proves getRect wrote null, and did not merely leave
    // the pointer alone.
    ERect* rect = &someRect;
    EXPECT_FALSE(editor.getRect(&rect));
    EXPECT_EQ(rect, nullptr);
    int parent = 0;
    EXPECT_FALSE(editor.open(&parent));
}

TEST(AudioEffectLifecycle, CloseDeletesTheEffectThenItsEditorAndAnswersOne) {
    Log log;
    // Must come from new, because effClose deletes it. After the dispatch only the log may be
    // read; both the effect and its editor are gone.
    auto* effect = new LoggingEffect(nullptr, log);
    effect->setEditor(new LoggingEditor(effect, log));
    EXPECT_EQ(dispatch(*effect, effClose), 1);
    // close runs while the object is still whole. The derived destructor comes next, and the
    // editor goes last, so it still exists while that destructor runs.
    EXPECT_EQ(log, (Log{"close", "effect deleted", "editor deleted"}));
}

TEST(AudioEffectHostCalls, ReachTheHostWithTheirArguments) {
    RecordingHost host;
    Log log;
    LoggingEffect effect(RecordingHost::callback(), log);
    AEffect* record = effect.getAeffect();

    effect.setParameterAutomated(2, 0.75f);
    effect.wantEvents();
    effect.beginEdit(1);
    effect.endEdit(1);
    effect.masterIdle();

    // Holds only what differs between the calls. The record and the null pointer are the same for
    // all five and are checked directly in the loop.
    struct Expected {
        VstInt32 opcode, index;
        VstIntPtr value;
        float opt;
    };
    const Expected expected[] = {{audioMasterAutomate, 2, 0, 0.75f},
                                 {audioMasterWantMidi, 0, 1, 0.0f},
                                 {audioMasterBeginEdit, 1, 0, 0.0f},
                                 {audioMasterEndEdit, 1, 0, 0.0f},
                                 {audioMasterIdle, 0, 0, 0.0f}};
    // An assertion that ends the test, because the loop would otherwise index past the recorded
    // calls. The exact count also shows that construction called nothing.
    ASSERT_EQ(host.calls().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& call = host.calls()[i];
        EXPECT_EQ(call.effect, record);
        EXPECT_EQ(call.opcode, expected[i].opcode);
        EXPECT_EQ(call.index, expected[i].index);
        EXPECT_EQ(call.value, expected[i].value);
        EXPECT_EQ(call.ptr, nullptr);
        EXPECT_EQ(call.opt, expected[i].opt);
    }
    // Of the five calls only setParameterAutomated comes back into the effect's own virtuals.
    EXPECT_EQ(log, (Log{"setParameter 2 0.750000"}));
}

TEST(AudioEffectHostCalls, AutomationStoresTheValueBeforeTellingTheHost) {
    RecordingHost host;
    struct Probe : AudioEffectX {
        using AudioEffectX::AudioEffectX;
        // Notes how many calls the host had seen when the value was stored: 0 means the store came
        // first, 1 would mean the host was told first.
        void setParameter(VstInt32, float) override { hostCallsSeen = host->calls().size(); }
        RecordingHost* host = nullptr;
        // A start value that cannot be mistaken for a result; it stays 99 if setParameter is never
        // reached.
        std::size_t hostCallsSeen = 99;
    } effect(RecordingHost::callback(), 1, 1);
    // Set after construction because the inherited constructor takes only the base's arguments. It
    // must be in place before the automated call, which dereferences it.
    effect.host = &host;
    effect.setParameterAutomated(0, 0.5f);
    EXPECT_EQ(effect.hostCallsSeen, 0u);
    EXPECT_EQ(host.count(audioMasterAutomate), 1);
}

// Without a callback the calls that return a result answer false, while setParameterAutomated
// still stores the value and only leaves out the notification.
TEST(AudioEffectHostCalls, AreSkippedWithoutACallback) {
    Log log;
    LoggingEffect effect(nullptr, log);
    EXPECT_FALSE(effect.wantEvents());
    EXPECT_FALSE(effect.beginEdit(0));
    EXPECT_FALSE(effect.endEdit(0));
    effect.masterIdle();
    effect.setParameterAutomated(1, 0.5f);
    EXPECT_EQ(log, (Log{"setParameter 1 0.500000"}));
}

} // namespace
