// The panel as every format embeds it: a fixed-size child window inside the host's window, three sliders,
// three readouts and the web-link button, driven through an EditController. Formats without an idle call of
// their own (VST3, CLAP) watch eventFileDescriptor() in the host's run loop and call idle() from a timer.
#pragma once

#include "editor/edit_controller.h"
#include "editor/editor_bitmaps.h"
#include "toolkit/geometry.h"
#include "toolkit/window_backend.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace keyhold {

namespace toolkit {
class CFrame;
}

constexpr int kWebLinkTag = 135;
constexpr int kGateLightTag = 136;
// Where the gate light sits, beside the legend under the title.
constexpr toolkit::CPoint kGateLightPosition{252, 29};
// How long the light stays lit after a note-on, so that a note too short for one tick is seen too.
constexpr std::chrono::milliseconds kGateLightFlash{100};
// The readouts' text colour.
constexpr toolkit::CColor kReadoutFontColor{81, 78, 75, 0};

constexpr int kPanelWidth = 395;
constexpr int kPanelHeight = 239;

// The panel's scale for a host's scale factor: the nearest drawn scale not below it, 2x for anything above;
// 1x for a factor that is not a positive number. [any thread]
PanelScale panelScaleFor(double factor);
// The factor of a drawn scale: 1, 1.5 or 2. [any thread]
double panelScaleFactor(PanelScale scale);
// A length or an edge of the 1x panel as it lands at `scale` (rounded down). [any thread]
constexpr int atPanelScale(int pixels, PanelScale scale) {
    return pixels * (2 + static_cast<int>(scale)) / 2;
}

class GatePanel {
public:
    // Makes no window yet. [UI thread]
    explicit GatePanel(EditController& controller);
    // The same, with each window's backend made by `makeBackend` (tests and tools: off screen or scripted).
    GatePanel(EditController& controller, toolkit::BackendFactory makeBackend);
    ~GatePanel();
    GatePanel(const GatePanel&) = delete;
    GatePanel& operator=(const GatePanel&) = delete;

    // The panel's size as its background bitmap at the current scale gives it (kPanelWidth x kPanelHeight at
    // 1x; 0 x 0 should the bitmap be missing), valid before the first open. [UI thread]
    int width() const;
    int height() const;

    // Draws the panel at `scale` from now on; an open window is made anew at the new size in the same
    // parent. The host is to be told of the new size by the caller. [UI thread]
    void setScale(PanelScale scale);
    PanelScale scale() const;

    // Makes the child window inside `parent` (an X11 window id cast to a pointer, or an HWND), showing the
    // controller's current values; true if it is open. A second open while open does nothing. [UI thread]
    bool open(void* parent);
    // Removes the window; safe when not open. [UI thread]
    void close();
    bool isOpen() const;
    // Applies parameter changes, handles pending window events, brings the gate light up to date and
    // redraws what changed. [UI thread]
    void idle();
    // A parameter changed: the panel shows the controller's value at the next idle. [any thread]
    void parameterChanged(std::int32_t index);
    // The window system connection's descriptor to watch for events (X11), or -1. [UI thread, while open]
    int eventFileDescriptor() const;
    // The child window's native handle, in the form open() takes its parent (an X11 window id cast to a
    // pointer, or an HWND); null when not open or when the window lives off screen. [UI thread]
    void* nativeWindow() const;

    // The window's frame while open, else null: for tests and tools that look at its views and canvas.
    // [UI thread]
    toolkit::CFrame* frame() const;
    // The parameters told to parameterChanged and not yet shown, one bit each (bit 0 the slope). [any thread]
    std::uint32_t pendingParameterChanges() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace keyhold
