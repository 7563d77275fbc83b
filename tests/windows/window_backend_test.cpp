// The Win32 window backend in a real window: what it shows, and the mouse and keys that reach the frame's
// controls, with input sent as a user's would be. Needs a display (the test stage runs wine under Xvfb).
#include "toolkit/frame.h"
#include "toolkit/horizontal_slider.h"
#include "toolkit/window_backend.h"
#include "toolkit_fixtures.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace keyhold::toolkit {
namespace {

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
    static void SetUpTestSuite() {
        host = CreateWindowExA(0, "STATIC", "host", WS_POPUP | WS_VISIBLE, 560, 480, 420, 260, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    void SetUp() override {
        if (host == nullptr) {
            if (std::getenv("KEYHOLD_REQUIRE_WINDOWS") != nullptr) {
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

    // What the child window shows, as 0x00RRGGBB words.
    std::vector<std::uint32_t> windowPixels() {
        const int width = kFrameRect.width();
        const int height = kFrameRect.height();
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HDC windowDc = GetDC(child);
        HDC memoryDc = CreateCompatibleDC(windowDc);
        HBITMAP section = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memoryDc, section);
        BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY);
        GdiFlush();
        const auto* words = static_cast<const std::uint32_t*>(bits);
        std::vector<std::uint32_t> pixels(words, words + static_cast<std::size_t>(width) * height);
        SelectObject(memoryDc, old);
        DeleteObject(section);
        DeleteDC(memoryDc);
        ReleaseDC(child, windowDc);
        for (auto& pixel : pixels) {
            pixel &= 0x00FFFFFF;
        }
        return pixels;
    }

    std::vector<std::uint32_t> canvasPixels() const {
        const Canvas& canvas = frame->getCanvas();
        return {canvas.data(), canvas.data() + static_cast<std::size_t>(canvas.width()) * canvas.height()};
    }

    // Runs `user` on a thread of its own, as the user's hand, while this thread idles the frame as a host
    // does, until the hand is done and its last input has been handled.
    void act(const std::function<void()>& user) {
        std::atomic<bool> done{false};
        std::thread hand([&] {
            Sleep(100);
            user();
            Sleep(50);
            done = true;
        });
        while (!done) {
            frame->dispatchEvents();
            frame->redrawChanged();
            Sleep(5);
        }
        hand.join();
        frame->dispatchEvents();
    }

    // Moves the pointer to window pixel (x, y) of the frame.
    void pointTo(int x, int y) {
        POINT where{x, y};
        ClientToScreen(child, &where);
        // As the mouse moves it.
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        input.mi.dx = MulDiv(where.x, 65536, GetSystemMetrics(SM_CXSCREEN));
        input.mi.dy = MulDiv(where.y, 65536, GetSystemMetrics(SM_CYSCREEN));
        SendInput(1, &input, sizeof input);
        Sleep(50);
    }

    static void send(DWORD mouseFlags, WORD key = 0, bool keyUp = false) {
        INPUT input{};
        if (key != 0) {
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = key;
            input.ki.dwFlags = keyUp ? KEYEVENTF_KEYUP : 0;
        } else {
            input.type = INPUT_MOUSE;
            input.mi.dwFlags = mouseFlags;
        }
        SendInput(1, &input, sizeof input);
        Sleep(50);
    }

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
        send(MOUSEEVENTF_LEFTDOWN);
        pointTo(203, 75);
        pointTo(400, 75); // beyond the window: the frame keeps the mouse
        send(MOUSEEVENTF_LEFTUP);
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
        send(0, VK_CONTROL);
        send(MOUSEEVENTF_LEFTDOWN);
        send(MOUSEEVENTF_LEFTUP);
        send(0, VK_CONTROL, true);
    });
    EXPECT_EQ(recorder.values, (std::vector<float>{0.25f}));
    EXPECT_TRUE(recorder.edits.empty());

    // Shift from the press on: a tenth of the way from 0.25 to the 0.5 under the pointer, and the held loop
    // must go on seeing Shift while the pointer stands still. (Under wine a pointer move would bring back
    // the X server's modifiers, which keys sent here never reach, so the pointer does not move.)
    recorder.values.clear();
    act([&] {
        send(0, VK_SHIFT);
        send(MOUSEEVENTF_LEFTDOWN);
        Sleep(100);
        send(MOUSEEVENTF_LEFTUP);
        send(0, VK_SHIFT, true);
    });
    EXPECT_EQ(recorder.values, (std::vector<float>{0.275f}));
    EXPECT_EQ(recorder.edits, (std::vector<int>{0, -1}));
}

} // namespace
} // namespace keyhold::toolkit
