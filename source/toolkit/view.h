// The things a frame holds: views draw a rectangle of the window; controls also hold a value, report changes
// to a listener and may take the mouse.
#pragma once

#include "toolkit/canvas.h"
#include "toolkit/geometry.h"
#include "toolkit/pointer.h"

#include <bit>
#include <cstdint>

namespace keyhold::toolkit {

class CFrame;
class CControl;

// Where controls draw: the frame's canvas, and the way to show a part of it in the window.
class CDrawContext {
public:
    virtual ~CDrawContext() = default;
    virtual Canvas& canvas() = 0;
    virtual void show(const CRect& area) = 0;
};

class CControlListener {
public:
    virtual ~CControlListener() = default;
    // The user changed `control`'s value. [UI thread]
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
};

// What a frame needs from whoever owns it (the editor).
class FrameOwner {
public:
    virtual ~FrameOwner() = default;
    virtual void beginEdit(int tag) = 0;
    virtual void endEdit(int tag) = 0;
    // One step of a held control's loop, after the frame has repainted: the host's idle.
    virtual void idleWhileHeld() = 0;
};

class CView {
public:
    explicit CView(const CRect& size) : size(size) {}
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;
    virtual ~CView() = default;

    const CRect& getViewSize() const { return size; }
    CFrame* getFrame() const { return frame; }
    void attached(CFrame* owner) { frame = owner; }

    // Paints the whole rectangle onto the canvas. [UI thread]
    virtual void draw(CDrawContext& context) = 0;
    // A press inside the rectangle; may keep polling `tracker` until the button is released. [UI thread]
    virtual void onMouseDown(CDrawContext&, const PointerState&, PointerTracker&) {}
    // Whether the view differs from what it last drew.
    virtual bool isDirty() const { return false; }

protected:
    CRect size;
    CFrame* frame = nullptr;
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener, int tag)
        : CView(size), listener(listener), tag(tag) {}

    int getTag() const { return tag; }
    float getValue() const { return value; }
    // Stores the value; it is drawn at the next redraw of changed views.
    void setValue(float newValue) { value = newValue; }
    float getDefaultValue() const { return defaultValue; }
    void setDefaultValue(float newValue) { defaultValue = newValue; }

    bool isDirty() const override { return dirty || std::bit_cast<std::uint32_t>(value) != drawnValue; }
    void setDirty() { dirty = true; }
    // Redraws the control and shows it at once if it changed since it was last drawn. [UI thread]
    void update(CDrawContext* context);

protected:
    // Every draw ends here, so the control knows what the window shows.
    void markDrawn() {
        dirty = false;
        drawnValue = std::bit_cast<std::uint32_t>(value);
    }
    void notifyListener(CDrawContext& context) {
        if (listener != nullptr) {
            listener->valueChanged(&context, this);
        }
    }
    void beginEdit();
    void endEdit();

    CControlListener* listener;
    int tag;
    float value = 0.0f;
    float defaultValue = 0.5f;

private:
    bool dirty = true;
    std::uint32_t drawnValue = 0;
};

} // namespace keyhold::toolkit
