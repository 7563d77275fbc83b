// The contract between the frame and a window system (X11, Win32, or none). A backend makes the child window
// inside the host's window, shows rectangles of the frame's canvas in it, turns its events into calls on a
// WindowEventSink and reports the pointer while a control is held.
#pragma once

#include "toolkit/canvas.h"
#include "toolkit/geometry.h"
#include "toolkit/pointer.h"

#include <memory>

namespace keyhold::toolkit {

class WindowEventSink {
public:
    virtual ~WindowEventSink() = default;
    // Part of the window must be shown again.
    virtual void onExposed(const CRect& area) = 0;
    // A button went down; the sink may run a held-control loop before it returns.
    virtual void onMouseDown(const PointerState& press) = 0;
};

// Every call comes from the UI thread.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    // Makes the window of `size` at the top left of `parent`; false when that cannot be done.
    virtual bool create(void* parent, const CRect& size) = 0;
    // Removes the window; also safe when create failed or was never called.
    virtual void destroy() = 0;
    // Copies `area` of the canvas to the window.
    virtual void present(const Canvas& canvas, const CRect& area) = 0;
    // Handles the window's pending events without waiting.
    virtual void dispatchEvents(WindowEventSink& sink) = 0;
    // The pointer relative to the window, for the held-control loop.
    virtual PointerState currentPointer() = 0;
    // The descriptor of the window system's connection, readable when events are pending (the xcb
    // connection on X11); -1 where there is none to watch.
    virtual int eventFileDescriptor() const { return -1; }
    // The window system's scale for the window (its DPI over 96 on Windows) when the window was made at a
    // scale other than 1 or the scale has changed since, once; otherwise 0.
    virtual double takeScaleChange() { return 0.0; }
    // The window's native handle in the form the parent is given to create() (an X11 window id cast to a
    // pointer, or an HWND), for a host that asks which window is the editor's; null where there is none.
    virtual void* nativeWindow() const { return nullptr; }
};

// Makes the backend of each window a frame opens.
using BackendFactory = std::unique_ptr<WindowBackend> (*)();

// Creates the backend of the platform the library was built for (the off-screen one where there is none).
std::unique_ptr<WindowBackend> createPlatformBackend();

// A window that exists only as the frame's canvas: for tests and tools, and where no window system is built.
class OffscreenBackend : public WindowBackend {
public:
    bool create(void*, const CRect&) override { return true; }
    void destroy() override {}
    void present(const Canvas&, const CRect&) override {}
    void dispatchEvents(WindowEventSink&) override {}
    PointerState currentPointer() override { return {}; }
};

} // namespace keyhold::toolkit
