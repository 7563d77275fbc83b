// The Win32 window backend in a real window: what it shows, and the mouse and keys that reach the frame's
// controls, with input sent as a user's would be. Needs a display (the test stage runs wine under Xvfb).
#include "toolkit/frame.h"
#include "toolkit/horizontal_slider.h"
#include "toolkit/window_backend.h"
#include "toolkit_fixtures.h"
#include "user_input.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace keyhold::toolkit {
namespace {

bool perWindowDpiKnown() {
    return GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow") != nullptr;
}

UINT dpiOf(HWND window) {
    using Function = UINT(WINAPI*)(HWND);
    const auto function = reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    return function != nullptr ? function(window) : 96;
}

using testing::solidBitmap;

class Recorder : public CControlListener, public FrameOwner {
public:
    void valueChanged(CDrawContext*, CControl* control) override { values.push_back(control->getValue()); }
    void beginEdit(int tag) override { edits.push_back(tag); }
    void endEdit(int tag) override { edits.push_back(-1 - tag); }
    void idleWhileHeld() override { ++idles; }

    std::vector<float> values;
    std::vector<int> edits; // tag for a begin, -1 - tag for an end
    int idles = 0;
};

// Remembers the presses the backend hands over.
class PressSink : public WindowEventSink {
public:
    void onExposed(const CRect&) override {}
    void onMouseDown(const PointerState& press) override { presses.push_back(press); }
    std::vector<PointerState> presses;
};

constexpr CRect kFrameRect{0, 0, 395, 239};

class Win32WindowTest : public ::testing::Test {
protected:
    // One host window for all: destroying a top-level window takes wine seconds without a window manager,
    // so it lives until the process ends. It stands clear of where other tests put their windows.
    static void SetUpTestSuite() { host = wintest::makeHostWindow(560, 480); }
    void SetUp() override {
        if (host == nullptr) {
            if (wintest::windowsRequired()) {
                FAIL() << "no window could be made";
            }
            GTEST_SKIP() << "no display";
        }
    }
    void TearDown() override { frame.reset(); }

    // A frame with a grey background and one slider at the slope slider's place.
    void openFrame() {
        frame = std::make_unique<CFrame>(kFrameRect, &recorder, createPlatformBackend());
        BitmapRef background = solidBitmap(395, 239, 0x305070);
        frame->setBackground(background.get());
        BitmapRef track = solidBitmap(280, 19, 0x202020);
        BitmapRef handle = solidBitmap(30, 18, 0xC0C0C0);
        slider = new CHorizontalSlider({14, 66, 294, 85}, &recorder, 0, 14, 264, handle.get(), track.get(),
                                       {0, 0});
        slider->setDefaultValue(0.25f);
        frame->addView(slider);
        ASSERT_TRUE(frame->open(host));
        child = GetWindow(host, GW_CHILD);
        ASSERT_NE(child, nullptr);
    }

    std::vector<std::uint32_t> windowPixels() const {
        return wintest::windowPixels(child, kFrameRect.width(), kFrameRect.height());
    }

    std::vector<std::uint32_t> canvasPixels() const {
        const Canvas& canvas = frame->getCanvas();
        return {canvas.data(), canvas.data() + static_cast<std::size_t>(canvas.width()) * canvas.height()};
    }

    void act(const std::function<void()>& user) {
        wintest::act(user, [this] {
            frame->dispatchEvents();
            frame->redrawChanged();
        });
    }
    void pointTo(int x, int y) const { wintest::pointTo(child, x, y); }

    static inline HWND host = nullptr;
    HWND child = nullptr;
    Recorder recorder;
    std::unique_ptr<CFrame> frame;
    CHorizontalSlider* slider = nullptr;
};

TEST_F(Win32WindowTest, ChildWindowShowsTheCanvasAndRepaintsItWhenUncovered) {
    openFrame();
    EXPECT_EQ(windowPixels(), canvasPixels());
    // Something paints over the window; the next paint message brings the canvas back.
    HDC dc = GetDC(child);
    RECT all{0, 0, 395, 239};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(child, dc);
    ASSERT_NE(windowPixels(), canvasPixels());
    InvalidateRect(child, nullptr, FALSE);
    frame->dispatchEvents();
    EXPECT_EQ(windowPixels(), canvasPixels());
}

// The window reports the screen's scale only when it is not 1 or has changed: at 96 DPI a new window and a
// DPI message that changed nothing report none, so a scale the host set stays.
TEST_F(Win32WindowTest, AtNinetySixDpiTheWindowReportsNoScaleChange) {
    openFrame();
    if (perWindowDpiKnown() && dpiOf(child) != 96) {
        GTEST_SKIP() << "the display is not at 96 DPI";
    }
    EXPECT_EQ(frame->takeScaleChange(), 0.0);
    SendMessageA(child, 0x02E3, 0, 0); // WM_DPICHANGED_AFTERPARENT
    EXPECT_EQ(frame->takeScaleChange(), 0.0);
}

TEST_F(Win32WindowTest, PressMessagesCarryPositionButtonsAndModifiers) {
    auto backend = createPlatformBackend();
    ASSERT_TRUE(backend->create(host, kFrameRect));
    child = GetWindow(host, GW_CHILD);
    const struct {
        UINT message;
        WPARAM flags;
        int buttons;
    } cases[] = {
        {WM_LBUTTONDOWN, MK_LBUTTON, kLButton},
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, kLButton | kControl},
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, kLButton | kShift},
        {WM_RBUTTONDOWN, MK_RBUTTON, kRButton},
        {WM_MBUTTONDOWN, MK_MBUTTON | MK_LBUTTON, kMButton | kLButton},
    };
    PressSink sink;
    for (const auto& c : cases) {
        sink.presses.clear();
        PostMessageA(child, c.message, c.flags, MAKELPARAM(33, 44));
        backend->dispatchEvents(sink);
        ASSERT_EQ(sink.presses.size(), 1u) << c.flags;
        EXPECT_EQ(sink.presses[0].where, (CPoint{33, 44}));
        EXPECT_EQ(sink.presses[0].buttons, c.buttons) << c.flags;
    }
    backend->destroy();
    EXPECT_EQ(GetWindow(host, GW_CHILD), nullptr);
}

TEST_F(Win32WindowTest, DragFollowsThePointerUntilTheButtonIsReleased) {
    openFrame();
    act([&] {
        pointTo(153, 75);
        wintest::sendMouse(MOUSEEVENTF_LEFTDOWN);
        pointTo(203, 75);
        pointTo(400, 75); // beyond the window: the frame keeps the mouse
        wintest::sendMouse(MOUSEEVENTF_LEFTUP);
    });
    ASSERT_FALSE(recorder.values.empty());
    EXPECT_EQ(recorder.values.front(), 0.5f);
    EXPECT_EQ(recorder.values.back(), 1.0f);
    EXPECT_EQ(recorder.edits, (std::vector<int>{0, -1}));
    EXPECT_GT(recorder.idles, 1);
    EXPECT_EQ(windowPixels(), canvasPixels());
}

TEST_F(Win32WindowTest, CtrlClickAndShiftPressReadTheKeyboard) {
    openFrame();
    act([&] {
        pointTo(153, 75);
        wintest::sendKey(VK_CONTROL, false);
        wintest::sendMouse(MOUSEEVENTF_LEFTDOWN);
        wintest::sendMouse(MOUSEEVENTF_LEFTUP);
        wintest::sendKey(VK_CONTROL, true);
    });
    EXPECT_EQ(recorder.values, (std::vector<float>{0.25f}));
    EXPECT_TRUE(recorder.edits.empty());

    // Shift from the press on: a tenth of the way from 0.25 to the 0.5 under the pointer, and the held loop
    // must go on seeing Shift while the pointer stands still. (Under wine a pointer move would bring back
    // the X server's modifiers, which keys sent here never reach, so the pointer does not move.)
    recorder.values.clear();
    act([&] {
        wintest::sendKey(VK_SHIFT, false);
        wintest::sendMouse(MOUSEEVENTF_LEFTDOWN);
        Sleep(100);
        wintest::sendMouse(MOUSEEVENTF_LEFTUP);
        wintest::sendKey(VK_SHIFT, true);
    });
    EXPECT_EQ(recorder.values, (std::vector<float>{0.275f}));
    EXPECT_EQ(recorder.edits, (std::vector<int>{0, -1}));
}

} // namespace
} // namespace keyhold::toolkit
