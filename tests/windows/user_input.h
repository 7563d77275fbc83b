// Helpers for tests that use real windows under Windows (or wine): a host window, a picture of what a
// window shows, and input sent as the user's mouse and keyboard would send it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace keyhold::wintest {

// A top-level window standing in for the host's, at (left, top) of the screen. Null without a display.
inline HWND makeHostWindow(int left, int top) {
    return CreateWindowExA(0, "STATIC", "host", WS_POPUP | WS_VISIBLE, left, top, 420, 260, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

// Whether a test without a display is to fail (the test stage says so) rather than be skipped.
inline bool windowsRequired() {
    return std::getenv("KEYHOLD_REQUIRE_WINDOWS") != nullptr;
}

// What `window` shows in its top left width x height pixels, as 0x00RRGGBB words, rows from the top.
inline std::vector<std::uint32_t> windowPixels(HWND window, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC windowDc = GetDC(window);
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
    ReleaseDC(window, windowDc);
    for (auto& pixel : pixels) {
        pixel &= 0x00FFFFFF;
    }
    return pixels;
}

// Runs `user` on a thread of its own, as the user's hand, while this thread calls `idle` as a host's idle
// timer would, until the hand is done; then idles once more for its last input.
inline void act(const std::function<void()>& user, const std::function<void()>& idle) {
    std::atomic<bool> done{false};
    std::thread hand([&] {
        Sleep(100);
        user();
        Sleep(50);
        done = true;
    });
    while (!done) {
        idle();
        Sleep(5);
    }
    hand.join();
    idle();
}

// Moves the pointer to pixel (x, y) of `window` as the mouse moves it.
inline void pointTo(HWND window, int x, int y) {
    POINT where{x, y};
    ClientToScreen(window, &where);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input.mi.dx = MulDiv(where.x, 65536, GetSystemMetrics(SM_CXSCREEN));
    input.mi.dy = MulDiv(where.y, 65536, GetSystemMetrics(SM_CYSCREEN));
    SendInput(1, &input, sizeof input);
    Sleep(50);
}

inline void sendMouse(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
    Sleep(50);
}

inline void sendKey(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
    Sleep(50);
}

} // namespace keyhold::wintest
