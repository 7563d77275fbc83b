// The host's window a test embeds the panel in, on the platform's window system: an X window on a private
// Xvfb, or a Win32 window. Answers what the panel's child window shows.
#pragma once

#ifdef _WIN32
#include "user_input.h"
#include <windows.h>
#else
#include "x_test_support.h"
#endif

#include <cstdint>
#include <vector>

namespace keyhold::testing {

class PanelParent {
public:
#ifdef _WIN32
    PanelParent() {
        // One for the program, with room for the panel at 2x: wine is slow to destroy top-level windows.
        static HWND shared = CreateWindowExA(0, "STATIC", "host", WS_POPUP | WS_VISIBLE, 40, 40, 820, 500,
                                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        window = shared;
    }
    bool ready() const {
        return window != nullptr;
    }
    void* handle() const {
        return window;
    }
    // Dispatches the messages waiting, as a host's loop does between its calls.
    void pump() {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    std::vector<std::uint32_t> panelPixels(int width = 395, int height = 239) {
        pump();
        HWND child = GetWindow(window, GW_CHILD);
        return child == nullptr ? std::vector<std::uint32_t>{} : wintest::windowPixels(child, width, height);
    }

private:
    HWND window = nullptr;
#else
    PanelParent() {
        if (server.running() && client.connected()) {
            window = client.makeWindow(820, 500); // room for the panel at 2x
        }
    }
    bool ready() const {
        return window != 0;
    }
    void* handle() const {
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
    }
    std::uint32_t id() const {
        return window;
    }
    void pump() {}
    std::vector<std::uint32_t> panelPixels(int width = 395, int height = 239) {
        const std::vector<xcb_window_t> children = client.children(window);
        return children.empty() ? std::vector<std::uint32_t>{}
                                : client.pixels(children.front(), width, height);
    }

private:
    xtest::XvfbServer server;
    xtest::XClient client;
    xcb_window_t window = 0;
#endif
};

} // namespace keyhold::testing
