// The shipped VST 2 module's editor in a real child window, for the gate-light suite: notes through
// effProcessEvents and processReplacing, the panel ticked by effEditIdle. VST 2 passes no scale.
#include "gate_light_script.h"
#include "host/plugin_library.h"
#include "panel_parent.h"
#include "recording_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace keyhold {
namespace {

using host::dispatch;
using testing::NoteMessage;
using testing::PanelParent;

class Vst2ChildWindow : public testing::ChildWindowHost {
public:
    ~Vst2ChildWindow() override {
        close();
        if (effect != nullptr) {
            dispatch(effect, effClose);
        }
    }

    void open(PanelParent& window) override {
        parent = &window;
        ASSERT_TRUE(library.load(KEYHOLD_PLUGIN_PATH)) << library.error();
        effect = library.entry("main")(host::RecordingHost::callback());
        ASSERT_NE(effect, nullptr);
        dispatch(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
        dispatch(effect, effSetBlockSize, 0, 512);
        dispatch(effect, effMainsChanged, 0, 1);
        ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, window.handle()), 1);
        editing = true;
    }
    void close() override {
        if (editing) {
            dispatch(effect, effEditClose);
            editing = false;
        }
    }

    void processBlock(const std::vector<NoteMessage>& notes) override {
        std::vector<VstMidiEvent> midi(notes.size());
        std::vector<VstIntPtr> storage(2 + notes.size() + 2, 0);
        auto* list = reinterpret_cast<VstEvents*>(storage.data());
        list->numEvents = static_cast<VstInt32>(notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            std::memset(&midi[i], 0, sizeof midi[i]);
            midi[i].type = kVstMidiType;
            midi[i].byteSize = sizeof(VstMidiEvent);
            midi[i].deltaFrames = notes[i].offset;
            midi[i].midiData[0] = static_cast<char>(notes[i].status);
            midi[i].midiData[1] = static_cast<char>(notes[i].data1);
            midi[i].midiData[2] = static_cast<char>(notes[i].data2);
            list->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
        }
        dispatch(effect, effProcessEvents, 0, 0, list);
        std::vector<float> in(512, 0.25f), out0(512), out1(512);
        float* inputs[] = {in.data(), in.data()};
        float* outputs[] = {out0.data(), out1.data()};
        effect->processReplacing(effect, inputs, outputs, 512);
    }
    void tick() override { dispatch(effect, effEditIdle); }
    std::vector<std::uint32_t> panelPixels() override { return parent->panelPixels(); }

private:
    host::RecordingHost recorder;
    host::PluginLibrary library;
    AEffect* effect = nullptr;
    bool editing = false;
    PanelParent* parent = nullptr;
};

const testing::ChildWindowEntry
    entry({"Vst2", [] { return std::unique_ptr<testing::ChildWindowHost>(new Vst2ChildWindow); }, false});

} // namespace
} // namespace keyhold
