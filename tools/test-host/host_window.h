// The test host's own top-level window on its own X connection, the parent it hands the editor, and the
// counts it reports about the X server (windows, clients, resources).
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

namespace keyhold::testhost {

struct XServerCounts {
    int windows = -1;            // every window on the screen
    int clients = -1;            // connected clients (-1 without the X-Resource extension)
    std::int64_t resources = -1; // resources held by all clients together
};

class HostWindow {
public:
    HostWindow() = default;
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    ~HostWindow();

    // Connects to the display of DISPLAY; false when there is none.
    bool connect();
    // A top-level window of the given size, mapped; `argb` gives it a 32-bit visual with alpha, as
    // compositing hosts do.
    bool create(int width, int height, bool argb, const char* title);
    void destroy();

    xcb_window_t id() const { return window; }
    // The first child window of ours (the editor's), or 0.
    xcb_window_t firstChild();
    // Handles pending events; false once the user closed the window.
    bool handleEvents();
    XServerCounts counts();

private:
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_colormap_t colormap = XCB_NONE;
    xcb_atom_t deleteWindowAtom = XCB_NONE;
};

} // namespace keyhold::testhost
