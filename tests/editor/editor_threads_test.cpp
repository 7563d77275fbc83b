// Host automation from another thread, and notes played on an audio thread (the panel's gate light reads
// what it publishes), while the user-interface thread opens, idles, drags and closes the editor. Meant for
// ThreadSanitizer (tools/test-stages/30-tsan-editor.sh), which fails it on any data race.
#include "host/plugin_instance.h"
#include "recording_host.h"
#include "scripted_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace keyhold {
namespace {

using host::dispatch;

TEST(EditorThreads, AutomationAndNotesWhileTheWindowOpensAndClosesTouchNoDyingControl) {
    host::RecordingHost host;
    host::Vst2Instance plugin(KEYHOLD_SCRIPTED_PLUGIN_PATH, host::RecordingHost::callback());
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    AEffect* effect = plugin.effect();

    std::atomic<bool> done{false};
    std::thread automation([effect, &done] {
        for (int i = 0; !done.load(std::memory_order_relaxed) || i < 1000; ++i) {
            effect->setParameter(effect, i % 4, static_cast<float>(i % 100) / 100.0f);
        }
    });
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(effect, effSetBlockSize, 0, 64);
    dispatch(effect, effMainsChanged, 0, 1);
    std::thread audio([effect, &done] {
        std::vector<float> in(64), out0(64), out1(64);
        float* inputs[] = {in.data(), in.data()};
        float* outputs[] = {out0.data(), out1.data()};
        for (int i = 0; !done.load(std::memory_order_relaxed) || i < 1000; ++i) {
            VstMidiEvent note = {};
            note.type = kVstMidiType;
            note.byteSize = sizeof note;
            note.midiData[0] = static_cast<char>(0x90);
            note.midiData[1] = static_cast<char>(60 + i % 2);
            note.midiData[2] = static_cast<char>(i % 4 == 0 ? 0 : 100); // velocity 0 lets go
            VstEvents events = {};
            events.numEvents = 1;
            events.events[0] = reinterpret_cast<VstEvent*>(&note);
            dispatch(effect, effProcessEvents, 0, 0, &events);
            effect->processReplacing(effect, inputs, outputs, 64);
        }
    });
    testing::WindowScript script;
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, &script), 1);
        dispatch(effect, effEditIdle);
        script.presses.push_back({{153, 122}, toolkit::kLButton});
        script.held = {{{178, 122}, toolkit::kLButton}};
        dispatch(effect, effEditIdle);
        dispatch(effect, effEditIdle);
        dispatch(effect, effEditClose);
    }
    done.store(true);
    automation.join();
    audio.join();

    effect->setParameter(effect, 2, 0.25f);
    ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, &script), 1);
    effect->setParameter(effect, 2, 0.5f);
    dispatch(effect, effEditIdle);
    EXPECT_EQ(script.windows, 1);
    dispatch(effect, effEditClose);
}

} // namespace
} // namespace keyhold
