// The shipped Keyhold.dll's editor in a real child window, as a Windows host opens it: the window shows the
// panel that the same editor composes in a scripted window, and the user's mouse moves the parameters with
// the host told of the edit.
#include "host/plugin_instance.h"
#include "recording_host.h"
#include "scripted_window.h"
#include "user_input.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace keyhold {
namespace {

using host::dispatch;
using host::RecordingHost;

constexpr int kWidth = 395;
constexpr int kHeight = 239;

class EditorWindowTest : public ::testing::Test {
protected:
    // Kept for the whole program: destroying a top-level window takes wine seconds without a window manager.
    static void SetUpTestSuite() { hostWindow = wintest::makeHostWindow(560, 20); }

    void SetUp() override {
        if (hostWindow == nullptr) {
            if (wintest::windowsRequired()) {
                FAIL() << "no window could be made";
            }
            GTEST_SKIP() << "no display";
        }
        plugin.emplace(KEYHOLD_PLUGIN_PATH, RecordingHost::callback());
        ASSERT_TRUE(plugin->ok()) << plugin->error();
        effect = plugin->effect();
    }
    void TearDown() override {
        if (effect != nullptr) {
            dispatch(effect, effEditClose);
            plugin.reset(); // effClose
        }
    }

    HWND openEditor() {
        EXPECT_EQ(dispatch(effect, effEditOpen, 0, 0, hostWindow), 1);
        dispatch(effect, effEditIdle);
        return GetWindow(hostWindow, GW_CHILD);
    }

    static inline HWND hostWindow = nullptr;
    RecordingHost host;
    std::optional<host::Vst2Instance> plugin;
    AEffect* effect = nullptr;
};

TEST_F(EditorWindowTest, ShowsThePanelTheEditorComposes) {
    const float values[] = {0.5f, 0.3f, 0.8f};
    host::Vst2Instance scriptedPlugin(KEYHOLD_SCRIPTED_PLUGIN_PATH, RecordingHost::callback());
    ASSERT_TRUE(scriptedPlugin.ok()) << scriptedPlugin.error();
    AEffect* scripted = scriptedPlugin.effect();
    for (int index = 0; index < 3; ++index) {
        effect->setParameter(effect, index, values[index]);
        scripted->setParameter(scripted, index, values[index]);
    }
    testing::WindowScript script;
    ASSERT_EQ(dispatch(scripted, effEditOpen, 0, 0, &script), 1);
    dispatch(scripted, effEditIdle);
    ASSERT_NE(script.canvas, nullptr);
    const std::vector<std::uint32_t> composed(script.canvas->data(),
                                              script.canvas->data() + kWidth * kHeight);

    HWND window = openEditor();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(wintest::windowPixels(window, kWidth, kHeight), composed);

    dispatch(scripted, effEditClose);
}

TEST_F(EditorWindowTest, DraggingTheFloorSliderAutomatesItBetweenBeginAndEnd) {
    HWND window = openEditor();
    ASSERT_NE(window, nullptr);
    host.clear();
    wintest::act(
        [&] {
            wintest::pointTo(window, 28, 178); // the floor slider's left end: 0
            wintest::sendMouse(MOUSEEVENTF_LEFTDOWN);
            wintest::pointTo(window, 153, 178); // its middle: 0.5
            wintest::sendMouse(MOUSEEVENTF_LEFTUP);
        },
        [&] { dispatch(effect, effEditIdle); });
    EXPECT_EQ(effect->getParameter(effect, 2), 0.5f);
    std::vector<VstInt32> edits;
    for (const auto& call : host.calls()) {
        if (call.opcode == audioMasterBeginEdit || call.opcode == audioMasterEndEdit) {
            edits.push_back(call.opcode);
            EXPECT_EQ(call.index, 2);
        }
    }
    EXPECT_EQ(edits, (std::vector<VstInt32>{audioMasterBeginEdit, audioMasterEndEdit}));
    EXPECT_GE(host.count(audioMasterAutomate), 1);
    EXPECT_GE(host.count(audioMasterIdle), 1);
}

} // namespace
} // namespace keyhold
