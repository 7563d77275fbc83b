// The editor's window: owns its views and its canvas, paints the background and then the views in the order
// they were added, repaints at idle what changed, and hands mouse presses to the view under the pointer.
#pragma once

#include "toolkit/bitmap.h"
#include "toolkit/canvas.h"
#include "toolkit/view.h"
#include "toolkit/window_backend.h"

#include <memory>
#include <vector>

namespace keyhold::toolkit {

class CFrame : private CDrawContext, private WindowEventSink, private PointerTracker {
public:
    // A frame of `size` for `owner`, shown through `backend`; open() makes its window.
    CFrame(const CRect& size, FrameOwner* owner, std::unique_ptr<WindowBackend> backend);
    ~CFrame() override;

    // Makes the window inside `parent` and shows the whole frame; false when the backend cannot.
    bool open(void* parent);

    void setBackground(CBitmap* bitmap) { background = BitmapRef(bitmap); }
    // Takes ownership of `view`.
    void addView(CView* view);
    const std::vector<std::unique_ptr<CView>>& views() const { return children; }

    // Paints everything and shows it. [UI thread]
    void drawAll();
    // Repaints and shows each view that changed since it was last drawn. [UI thread]
    void redrawChanged();
    // Lets the backend handle pending window events (presses, exposure). [UI thread]
    void dispatchEvents();
    // Hands a press to the view under the pointer, last added first. [UI thread]
    void mouseDown(const PointerState& press);
    // The window system's descriptor to watch for events, or -1. [UI thread]
    int eventFileDescriptor() const { return windowOpen ? backend->eventFileDescriptor() : -1; }
    // The window's native handle (X11 window id as a pointer, HWND) while open, else null. [UI thread]
    void* nativeWindow() const { return windowOpen ? backend->nativeWindow() : nullptr; }
    // The window system's new scale for the window, once, or 0 (see WindowBackend). [UI thread]
    double takeScaleChange() { return windowOpen ? backend->takeScaleChange() : 0.0; }
    // True while a view runs its held loop.
    bool isTrackingMouse() const { return tracking; }
    // The editor closed while a view runs its held loop: the loop sees the button up at its next step and
    // nothing more is shown; the frame is deleted once the loop has returned. [UI thread]
    void abandon() { abandoned = true; }

    const CRect& getViewSize() const { return size; }
    const Canvas& getCanvas() const { return offscreen; }
    FrameOwner* getOwner() const { return owner; }

private:
    Canvas& canvas() override { return offscreen; }
    void show(const CRect& area) override;
    void onExposed(const CRect& area) override;
    void onMouseDown(const PointerState& press) override { mouseDown(press); }
    PointerState currentPointer() override;
    void idleWhileHeld() override;

    CRect size;
    FrameOwner* owner;
    std::unique_ptr<WindowBackend> backend;
    bool windowOpen = false;
    bool tracking = false;
    bool abandoned = false;
    Canvas offscreen;
    BitmapRef background;
    std::vector<std::unique_ptr<CView>> children;
};

} // namespace keyhold::toolkit
