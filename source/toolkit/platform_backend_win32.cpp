// The Win32 window system: a child window inside the host's HWND, painted from the frame's canvas. Windows
// pushes messages to the window procedure from the host's own message loop, so presses reach the sink there
// as well as through dispatchEvents.
#include "toolkit/window_backend.h"

#include <windows.h>
#include <windowsx.h>

namespace keyhold::toolkit {

namespace {

// The module holding this code: the plug-in DLL when built into it, so the window class is the library's.
HMODULE ownModule() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ownModule), &module);
    return module;
}

int heldButtons() {
    // GetAsyncKeyState reports the physical buttons; the user may have swapped them.
    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    const auto down = [](int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; };
    int buttons = 0;
    buttons |= down(swapped ? VK_RBUTTON : VK_LBUTTON) ? kLButton : 0;
    buttons |= down(swapped ? VK_LBUTTON : VK_RBUTTON) ? kRButton : 0;
    buttons |= down(VK_MBUTTON) ? kMButton : 0;
    buttons |= down(VK_SHIFT) ? kShift : 0;
    buttons |= down(VK_CONTROL) ? kControl : 0;
    buttons |= down(VK_MENU) ? kAlt : 0;
    buttons |= down(VK_LWIN) || down(VK_RWIN) ? kApple : 0;
    return buttons;
}

// The buttons and modifiers a mouse message carries in its wParam; Alt is read from the keyboard state.
int messageButtons(WPARAM flags) {
    int buttons = 0;
    buttons |= (flags & MK_LBUTTON) != 0 ? kLButton : 0;
    buttons |= (flags & MK_MBUTTON) != 0 ? kMButton : 0;
    buttons |= (flags & MK_RBUTTON) != 0 ? kRButton : 0;
    buttons |= (flags & MK_SHIFT) != 0 ? kShift : 0;
    buttons |= (flags & MK_CONTROL) != 0 ? kControl : 0;
    buttons |= (GetKeyState(VK_MENU) & 0x8000) != 0 ? kAlt : 0;
    buttons |= (GetKeyState(VK_LWIN) & 0x8000) != 0 || (GetKeyState(VK_RWIN) & 0x8000) != 0 ? kApple : 0;
    return buttons;
}

#ifndef WM_DPICHANGED_AFTERPARENT
#define WM_DPICHANGED_AFTERPARENT 0x02E3
#endif

// The window's DPI over 96, where Windows can tell it per window (Windows 10 1607 and later), else 1.
double windowScale(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    const UINT dpi = getDpiForWindow != nullptr ? getDpiForWindow(window) : 0;
    return dpi != 0 ? dpi / 96.0 : 1.0;
}

class Win32Backend : public WindowBackend {
public:
    ~Win32Backend() override { destroy(); }

    bool create(void* parent, const CRect& size) override {
        destroy();
        if (parent == nullptr || !registerClass()) {
            return false;
        }
        window =
            CreateWindowExA(0, className, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, size.width(),
                            size.height(), static_cast<HWND>(parent), nullptr, ownModule(), this);
        if (window == nullptr) {
            releaseClass();
            return false;
        }
        shownScale = windowScale(window);
        pendingScale = shownScale != 1.0 ? shownScale : 0.0;
        return true;
    }

    double takeScaleChange() override {
        const double scale = pendingScale;
        pendingScale = 0.0;
        return scale;
    }

    void* nativeWindow() const override { return window; }

    void destroy() override {
        if (window == nullptr) {
            return;
        }
        if (GetCapture() == window) {
            ReleaseCapture();
        }
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
        window = nullptr;
        canvas = nullptr;
        sink = nullptr;
        pendingPress = false;
        releaseClass();
    }

    void present(const Canvas& source, const CRect& area) override {
        canvas = &source;
        if (window == nullptr) {
            return;
        }
        HDC dc = GetDC(window);
        if (dc != nullptr) {
            blit(dc, area);
            ReleaseDC(window, dc);
        }
    }

    void dispatchEvents(WindowEventSink& eventSink) override {
        sink = &eventSink;
        if (window == nullptr) {
            return;
        }
        // A host without a message loop of its own still gets its window painted and its presses handled.
        MSG message;
        while (window != nullptr && PeekMessageA(&message, window, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // Paint messages may wait behind those of other windows the filter leaves out.
        if (window != nullptr) {
            UpdateWindow(window);
        }
        if (pendingPress && window != nullptr) {
            pendingPress = false;
            handlePress(pending);
        }
    }

    PointerState currentPointer() override {
        if (window == nullptr) {
            return {};
        }
        // The loop reads the mouse's state directly: the window's own mouse messages are old news. Then wait
        // a little for new input (the look at the queue marks what is there as seen, or the wait would return
        // at once), so the loop follows the mouse without spinning; and keep the window painted.
        MSG message;
        while (PeekMessageA(&message, window, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
        }
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        UpdateWindow(window);
        POINT where{};
        GetCursorPos(&where);
        ScreenToClient(window, &where);
        return {{static_cast<int>(where.x), static_cast<int>(where.y)}, heldButtons()};
    }

private:
    static constexpr const char* className = "KeyholdEditorFrame";

    static bool registerClass() {
        if (liveWindows++ > 0) {
            return true;
        }
        WNDCLASSA windowClass{};
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = &Win32Backend::windowProcedure;
        windowClass.hInstance = ownModule();
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.lpszClassName = className;
        if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            --liveWindows;
            return false;
        }
        return true;
    }

    // The library may be unloaded after its last window: its window procedure must not stay registered.
    static void releaseClass() {
        if (--liveWindows == 0) {
            UnregisterClassA(className, ownModule());
        }
    }

    void blit(HDC dc, const CRect& wanted) const {
        if (canvas == nullptr) {
            return;
        }
        const CRect area = wanted.intersect(canvas->bounds());
        if (area.isEmpty()) {
            return;
        }
        // The canvas's 0x00RRGGBB words are a 32-bit top-down DIB as they stand. Starting the DIB at the
        // area's first row keeps the source rectangle's vertical origin unambiguous.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = canvas->width();
        info.bmiHeader.biHeight = -area.height();
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        const std::uint32_t* firstRow = canvas->data() + static_cast<std::size_t>(area.top) * canvas->width();
        StretchDIBits(dc, area.left, area.top, area.width(), area.height(), area.left, 0, area.width(),
                      area.height(), firstRow, &info, DIB_RGB_COLORS, SRCCOPY);
    }

    void handlePress(const PointerState& press) {
        if (sink == nullptr) {
            // No idle has come yet to say who listens: keep the press for the first one.
            pending = press;
            pendingPress = true;
            return;
        }
        // The window keeps the mouse while a control is held, wherever the pointer goes.
        SetCapture(window);
        sink->onMouseDown(press);
        if (window != nullptr && GetCapture() == window) {
            ReleaseCapture();
        }
    }

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            if (dc != nullptr) {
                blit(dc, {paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right, paint.rcPaint.bottom});
            }
            EndPaint(window, &paint);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;                   // the canvas covers every pixel
        case WM_DPICHANGED_AFTERPARENT: // the host's window moved to a screen of another DPI
            if (const double scale = windowScale(window); scale != shownScale) {
                shownScale = pendingScale = scale;
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            handlePress({{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, messageButtons(wParam)});
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
        }
    }

    static LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* backend =
                static_cast<Win32Backend*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
            backend->window = hwnd;
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(backend));
        }
        auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (backend == nullptr || backend->window != hwnd) {
            return DefWindowProcA(hwnd, message, wParam, lParam);
        }
        return backend->handle(message, wParam, lParam);
    }

    static inline int liveWindows = 0;

    HWND window = nullptr;
    const Canvas* canvas = nullptr;
    WindowEventSink* sink = nullptr;
    bool pendingPress = false;
    PointerState pending;
    double shownScale = 1.0;   // the window's scale as last reported
    double pendingScale = 0.0; // a change not yet taken
};

} // namespace

std::unique_ptr<WindowBackend> createPlatformBackend() {
    return std::make_unique<Win32Backend>();
}

} // namespace keyhold::toolkit
