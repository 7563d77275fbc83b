// The editor opcodes as a host sends them, through the built modules' entry point: one whose window is
// scripted by this host and, on Windows, the shipped module in a real parent window.
#include "core/parameters.h"
#include "gate_light_script.h"
#include "host/plugin_instance.h"
#include "recording_host.h"
#include "scripted_window.h"
#include "vst2_light_block.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "user_input.h"
#include <windows.h>
#endif

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keyhold {
namespace {

using host::dispatch;
using host::RecordingHost;
using testing::WindowScript;

// Runs each test once per module path. SetUp loads the module and creates the effect; the tests
// then speak to it through the dispatcher and read the answers from `host` and `script`.
class EditorHostTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        plugin.emplace(GetParam(), RecordingHost::callback());
        ASSERT_TRUE(plugin->ok()) << plugin->error();
        effect = plugin->effect();
    }
    // The recorded calls as text, reduced to edits and idles so that a test can compare the whole
    // sequence; other opcodes are dropped. Values print with six decimals, 0.1 as "0.100000".
    std::vector<std::string> hostCalls() const {
        std::vector<std::string> calls;
        for (const auto& call : host.calls()) {
            switch (call.opcode) {
            case audioMasterBeginEdit:
                calls.push_back("begin " + std::to_string(call.index));
                break;
            case audioMasterEndEdit:
                calls.push_back("end " + std::to_string(call.index));
                break;
            case audioMasterAutomate:
                calls.push_back("automate " + std::to_string(call.index) + " " + std::to_string(call.opt));
                break;
            case audioMasterIdle:
                calls.push_back("idle");
                break;
            default:
                break;
            }
        }
        return calls;
    }

    // What the host hands over with effEditOpen: the script, except that on Windows the shipped module makes
    // a real child window and needs a real parent.
    void* parent() {
#ifdef _WIN32
        if (std::string(GetParam()) == KEYHOLD_PLUGIN_PATH) {
            // Static, so that each call and each test in the process gets the same window; the
            // tests call parent() repeatedly and compare its children. It stays null if the window
            // could not be made, which the tests check first.
            static HWND window = CreateWindowExA(0, "STATIC", "host", WS_POPUP | WS_VISIBLE, 0, 0, 420, 260,
                                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
            return window;
        }
#endif
        return &script;
    }

    // Declared before the plug-in and so destroyed after it: closing the effect can still call the
    // host.
    RecordingHost host;
    // Optional because the module's path is known only in SetUp, and because a test can close the
    // effect early with reset().
    std::optional<host::Vst2Instance> plugin; // closes the effect at the end of the test
    // Belongs to `plugin` and is dangling once that is reset.
    AEffect* effect = nullptr;
    WindowScript script;
};

TEST_P(EditorHostTest, RectangleBeforeOpenThenOpenIdleCloseRepeatedly) {
    ASSERT_NE(parent(), nullptr) << "no host window: a Windows build needs a display for this test";
    EXPECT_EQ(effect->flags & effFlagsHasEditor, effFlagsHasEditor);
    ERect* rect = nullptr;
    // Asked before any open, since a host sizes its own window from the answer. The effect fills
    // in a pointer to a rectangle it keeps.
    ASSERT_EQ(dispatch(effect, effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ((std::vector<int>{rect->top, rect->left, rect->bottom, rect->right}),
              (std::vector<int>{0, 0, 239, 395}));
    // Repeated so that something left over from one round, such as a window or a stale control,
    // shows up in a later one.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, parent()), 1);
        effect->setParameter(effect, 2, 0.1f * static_cast<float>(i % 10)); // host automation while open
        EXPECT_EQ(dispatch(effect, effEditIdle), 1);
        dispatch(effect, effEditClose);
        effect->setParameter(effect, 0, 0.5f); // and while closed
    }
    // Counts scripted windows only, so it says something just for the scripted module; the shipped
    // one never touches `script`.
    EXPECT_EQ(script.windows, 0);
}

TEST_P(EditorHostTest, ClosingTheEffectWithItsWindowOpenTakesTheWindowDown) {
    ASSERT_NE(parent(), nullptr) << "no host window: a Windows build needs a display for this test";
    ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, parent()), 1);
    // No effEditClose is sent before this: taking down the window is left to the effect.
    plugin.reset(); // effClose
    effect = nullptr;
    EXPECT_EQ(script.windows, 0);
#ifdef _WIN32
    if (parent() != &script) {
        // The parent outlives the effect, so a child window left behind would still be found here.
        EXPECT_EQ(GetWindow(static_cast<HWND>(parent()), GW_CHILD), nullptr);
    }
#endif
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Modules, EditorHostTest,
                         ::testing::Values(KEYHOLD_PLUGIN_PATH, KEYHOLD_SCRIPTED_PLUGIN_PATH));
#else
// The shipped module's X11 window needs an X server: tests/x11 drives it there.
INSTANTIATE_TEST_SUITE_P(Modules, EditorHostTest, ::testing::Values(KEYHOLD_SCRIPTED_PLUGIN_PATH));
#endif

// Notes through effProcessEvents and processReplacing, the panel ticked by effEditIdle.
class Vst2LightHost : public testing::GateLightHost {
public:
    // Keeps plain pointers; the effect and the parent must outlive it. `scripted` tells what
    // `parent` points to, a WindowScript or a native window, as the void pointer itself cannot.
    Vst2LightHost(AEffect* effect, void* parent, bool scripted)
        : effect(effect), parent(parent), scripted(scripted) {}
    void processBlock(const std::vector<testing::NoteMessage>& notes) override {
        testing::playVst2LightBlock(effect, notes);
    }
    void tick() override { dispatch(effect, effEditIdle); }
    std::vector<std::uint32_t> panelPixels() override {
        if (scripted) {
            const auto* script = static_cast<const WindowScript*>(parent);
            // Empty until the scripted window has a canvas. The copy has the size of the 1x panel,
            // 395 by 239.
            return script->canvas == nullptr ? std::vector<std::uint32_t>{}
                                             : std::vector<std::uint32_t>(script->canvas->data(),
                                                                          script->canvas->data() + 395 * 239);
        }
#ifdef _WIN32
        MSG message;
        // A real window paints when its messages are dispatched. No loop runs in this test, so the
        // queue is emptied here before the pixels are read.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
        }
        return wintest::windowPixels(GetWindow(static_cast<HWND>(parent), GW_CHILD), 395, 239);
#else
        return {};
#endif
    }

private:
    AEffect* effect;
    void* parent;
    bool scripted;
};

TEST_P(EditorHostTest, TheGateLightFollowsTheNotes) {
    ASSERT_NE(parent(), nullptr) << "no host window: a Windows build needs a display for this test";
    // Rate and block size are set while the effect is off, as VST2 hosts do, and then it is
    // switched on.
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(effect, effSetBlockSize, 0, 512);
    dispatch(effect, effMainsChanged, 0, 1);
    ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, parent()), 1);
    Vst2LightHost lightHost(effect, parent(), parent() == &script);
    testing::expectGateLightFollowsTheNotes(lightHost);
    dispatch(effect, effEditClose);
}

// Adds nothing to its base. It is a suite of its own so that the tests that feed the window from
// `script` run with the scripted module alone.
class ScriptedEditorHostTest : public EditorHostTest {};

TEST_P(ScriptedEditorHostTest, SliderDragReachesTheHostAsBeginAutomationsEnd) {
    ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, &script), 1);
    // Forgets what opening caused, so that the list below starts with the drag.
    host.clear();
    script.presses.push_back({{28, 70}, toolkit::kLButton});
    // The handle's travel is 250 pixels, the 280 of the track less its own 30, so from 28 to 53 is
    // 25 pixels or 0.1. With Shift the same distance counts a tenth: 0.1 becomes 0.11 and not 0.2.
    // The drag ends when the held states are used up.
    script.held = {{{53, 70}, toolkit::kLButton}, {{78, 70}, toolkit::kLButton | toolkit::kShift}};
    dispatch(effect, effEditIdle);
    EXPECT_EQ(hostCalls(),
              (std::vector<std::string>{"begin 0", "automate 0 0.000000", "idle", "automate 0 0.100000",
                                        "idle", "automate 0 0.110000", "idle", "end 0"}));
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.11f);
    char text[256] = {};
    dispatch(effect, effGetParamDisplay, kSlope, 0, text);
    // The text fits 3000 times the square of the value: 0.11 times 0.11 is 0.0121, which gives
    // 36.3.
    EXPECT_STREQ(text, "36.300");
}

// Some hosts close the editor from any idle call, also the one a held slider's loop makes: the drag must end
// cleanly (its end edit sent), the window go, and nothing be touched after it was deleted.
TEST_P(ScriptedEditorHostTest, HostClosingTheEditorDuringADragEndsTheDragAndCanReopen) {
    ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, &script), 1);
    host.clear();
    bool closed = false;
    host.onCall([&](const host::HostCall& call) {
        if (call.opcode == audioMasterIdle && !closed) {
            // Set before the close is sent, so that an idle call made during the close does not
            // close again.
            closed = true;
            dispatch(effect, effEditClose);
        }
    });
    script.presses.push_back({{28, 70}, toolkit::kLButton});
    script.held = {{{53, 70}, toolkit::kLButton}, {{78, 70}, toolkit::kLButton}};
    dispatch(effect, effEditIdle);
    // The held positions 53 and 78 leave no automation: the close in the first idle call ends the
    // loop, and the end edit still follows.
    EXPECT_EQ(hostCalls(), (std::vector<std::string>{"begin 0", "automate 0 0.000000", "idle", "end 0"}));
    EXPECT_EQ(script.windows, 0);
    // The handler refers to the local `closed`. It is removed so that the reopened editor stays
    // open and no later call reaches it after this test's locals are gone.
    host.onCall(nullptr);
    ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, &script), 1);
    EXPECT_EQ(script.windows, 1);
    dispatch(effect, effEditIdle);
    dispatch(effect, effEditClose);
    EXPECT_EQ(script.windows, 0);
}

// A window moved to a screen of another DPI: the panel is drawn anew at the nearest drawn scale, the host is
// asked for the size, and effEditGetRect answers it.
TEST_P(ScriptedEditorHostTest, TheWindowSystemsScaleRedrawsThePanelAtItAndTheHostIsAskedForTheSize) {
    ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, &script), 1);
    // The rows run in order on one open editor, so each starts at the scale the row before left.
    // 1.25 already goes to the 1.5x panel; 1.5 then changes nothing, and the host must not be
    // asked again.
    struct Case {
        double scale;
        int width, height;
        bool asked;
    } const cases[] = {
        {2.0, 790, 478, true},
        {1.0, 395, 239, true},
        {1.25, 592, 358, true},
        {1.5, 592, 358, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        host.clear();
        script.scaleChange = c.scale;
        // The new scale is taken up in the idle call, not at the moment the script sets it.
        dispatch(effect, effEditIdle);
        std::vector<std::pair<VstInt32, VstIntPtr>> asked;
        for (const auto& call : host.calls()) {
            if (call.opcode == audioMasterSizeWindow) {
                // audioMasterSizeWindow carries the width in the index and the height in the
                // value.
                asked.emplace_back(call.index, call.value);
            }
        }
        using Sizes = std::vector<std::pair<VstInt32, VstIntPtr>>;
        const Sizes want = c.asked ? Sizes{{c.width, c.height}} : Sizes{};
        EXPECT_EQ(asked, want);
        ERect* rect = nullptr;
        ASSERT_EQ(dispatch(effect, effEditGetRect, 0, 0, &rect), 1);
        // The rectangle starts at 0, 0, so right and bottom are the size. At 1.5x, 592.5 by 358.5
        // is rounded down to 592 by 358.
        EXPECT_EQ((std::vector<int>{rect->right, rect->bottom}), (std::vector<int>{c.width, c.height}));
        ASSERT_NE(script.canvas, nullptr);
        EXPECT_EQ((std::vector<int>{script.canvas->width(), script.canvas->height()}),
                  (std::vector<int>{c.width, c.height}));
        // The count stays at one, so no second window is left beside the first after a change of
        // scale.
        EXPECT_EQ(script.windows, 1);
    }
    dispatch(effect, effEditClose);
    EXPECT_EQ(script.windows, 0);
}

INSTANTIATE_TEST_SUITE_P(Module, ScriptedEditorHostTest, ::testing::Values(KEYHOLD_SCRIPTED_PLUGIN_PATH));

} // namespace
} // namespace keyhold
