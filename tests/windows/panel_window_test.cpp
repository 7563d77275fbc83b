// The panel in a real Win32 child window under every format's host, as a Windows host opens it: the window
// shows the panel the VST 2 editor composes in a scripted window and the VST 2 editor's own window shows, the
// user's mouse moves the parameters with the host told of the gesture, and opening and closing it 200 times
// leaves no window or GDI object behind.
#include "host/plugin_library.h"
#include "panel_window.h"
#include "recording_host.h"
#include "scripted_window.h"
#include "user_input.h"
#include "vst2_reference.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace keyhold::wintest {
namespace {

using host::dispatch;

constexpr int kWidth = 395;
constexpr int kHeight = 239;

class PanelWindow : public ::testing::TestWithParam<PanelWindowFormat> {
protected:
    // Kept for the whole program: destroying a top-level window takes wine seconds without a window manager.
    static void SetUpTestSuite() {
        hostWindow = makeHostWindow(20, 20);
        vst2Window = makeHostWindow(20, 300);
    }

    void SetUp() override {
        if (hostWindow == nullptr || vst2Window == nullptr) {
            if (windowsRequired()) {
                FAIL() << "no window could be made";
            }
            GTEST_SKIP() << "no display";
        }
        host = GetParam().make();
        ASSERT_NO_FATAL_FAILURE(host->load());
    }
    void TearDown() override { host.reset(); }

    HWND open() {
        host->open(hostWindow);
        return GetWindow(hostWindow, GW_CHILD);
    }

    static inline HWND hostWindow = nullptr;
    static inline HWND vst2Window = nullptr;
    std::unique_ptr<PanelWindowHost> host;
};

// What the VST 2 editor composes for `values` in a window this test scripts.
std::vector<std::uint32_t> composedPanel(const float (&values)[3]) {
    host::RecordingHost recorder;
    host::PluginLibrary library;
    EXPECT_TRUE(library.load(KEYHOLD_SCRIPTED_PLUGIN_PATH)) << library.error();
    AEffect* scripted = library.entry("main")(host::RecordingHost::callback());
    if (scripted == nullptr) {
        ADD_FAILURE() << "the scripted module made no effect";
        return {};
    }
    for (int index = 0; index < 3; ++index) {
        scripted->setParameter(scripted, index, values[index]);
    }
    testing::WindowScript script;
    EXPECT_EQ(dispatch(scripted, effEditOpen, 0, 0, &script), 1);
    dispatch(scripted, effEditIdle);
    std::vector<std::uint32_t> composed;
    if (script.canvas != nullptr) {
        composed.assign(script.canvas->data(), script.canvas->data() + kWidth * kHeight);
    }
    dispatch(scripted, effEditClose);
    dispatch(scripted, effClose);
    return composed;
}

TEST_P(PanelWindow, ShowsThePanelTheVst2EditorComposesAndShows) {
    const float values[] = {0.5f, 0.3f, 0.8f};
    host->setParameters({0.5, 0.3, 0.8});
    HWND window = open();
    ASSERT_NE(window, nullptr);
    const std::vector<std::uint32_t> shown = windowPixels(window, kWidth, kHeight);
    EXPECT_EQ(shown, composedPanel(values)) << "the composition in a scripted window";

    testing::Vst2Reference reference(KEYHOLD_VST2_PATH, 44100.0f);
    for (int index = 0; index < 3; ++index) {
        reference.setParameter(index, values[index]);
    }
    HWND vst2 = static_cast<HWND>(reference.openEditor(vst2Window));
    ASSERT_NE(vst2, nullptr);
    EXPECT_EQ(shown, windowPixels(vst2, kWidth, kHeight)) << "the VST 2 editor's window";
    reference.closeEditor();
    host->close();
}

TEST_P(PanelWindow, ADragIsOneGestureWithItsValues) {
    HWND window = open();
    ASSERT_NE(window, nullptr);
    act(
        [&] {
            pointTo(window, 28, 178); // the floor slider's left end: 0
            sendMouse(MOUSEEVENTF_LEFTDOWN);
            pointTo(window, 153, 178); // its middle: 0.5
            sendMouse(MOUSEEVENTF_LEFTUP);
        },
        [&] { host->idle(); });
    EXPECT_EQ(host->parameter(2), 0.5);
    const std::vector<std::string> edits = host->edits();
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front(), "begin-edit 2");
    EXPECT_EQ(edits.back(), "end-edit 2");
    for (std::size_t i = 1; i + 1 < edits.size(); ++i) {
        EXPECT_EQ(edits[i].rfind("automate 2 ", 0), 0u) << edits[i];
    }
    EXPECT_EQ(std::strtod(edits[edits.size() - 2].c_str() + 11, nullptr), 0.5) << "the last value";
    if (host->idleRequests() >= 0) {
        EXPECT_GE(host->idleRequests(), 1);
    }
    host->close();
}

TEST_P(PanelWindow, TwoHundredCyclesLeaveNothingBehind) {
    auto gdiObjects = [] { return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); };
    DWORD early = 0;
    for (int cycle = 1; cycle <= 200; ++cycle) {
        ASSERT_NE(open(), nullptr) << cycle;
        host->expectOpen(cycle);
        host->close();
        host->idle();
        EXPECT_EQ(GetWindow(hostWindow, GW_CHILD), nullptr) << cycle;
        host->expectClosed(cycle);
        if (cycle == 10) {
            early = gdiObjects();
        }
    }
    EXPECT_LE(gdiObjects(), early);
    std::printf("%s: GDI objects at cycle 10: %lu, at cycle 200: %lu\n", GetParam().name, early,
                gdiObjects());
    host->expectCycled(200);
}

INSTANTIATE_TEST_SUITE_P(Formats, PanelWindow, ::testing::ValuesIn(panelWindowFormats()),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<PanelWindowFormat> formatsWithOptionalTimers() {
    std::vector<PanelWindowFormat> formats;
    for (const PanelWindowFormat& format : panelWindowFormats()) {
        if (format.hostTimersOptional) {
            formats.push_back(format);
        }
    }
    return formats;
}

class PanelWindowWithoutHostTimers : public PanelWindow {};

// Where a host may offer no timers, the panel's own timer shows the host's changes.
TEST_P(PanelWindowWithoutHostTimers, ItsOwnTimerShowsTheHostsChanges) {
    ASSERT_NO_FATAL_FAILURE(host->loadWithoutHostTimers());
    HWND window = open();
    ASSERT_NE(window, nullptr);
    host->setParameters({0.25, 0.0, 0.75}); // the influence stays at its initial 0
    for (int i = 0; i < 20; ++i) {          // the host's message loop, for 200 ms
        host->idle();
        Sleep(10);
    }
    testing::Vst2Reference reference(KEYHOLD_VST2_PATH, 44100.0f);
    reference.setParameter(2, 0.75f);
    reference.setParameter(0, 0.25f);
    HWND vst2 = static_cast<HWND>(reference.openEditor(vst2Window));
    ASSERT_NE(vst2, nullptr);
    EXPECT_EQ(windowPixels(window, kWidth, kHeight), windowPixels(vst2, kWidth, kHeight));
    reference.closeEditor();
    host->close();
}

INSTANTIATE_TEST_SUITE_P(Formats, PanelWindowWithoutHostTimers,
                         ::testing::ValuesIn(formatsWithOptionalTimers()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace keyhold::wintest
