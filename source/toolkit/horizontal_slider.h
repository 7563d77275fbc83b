// A horizontal slider: a track bitmap filling the rectangle and a handle bitmap moved along it, value 0 at
// the left end.
#pragma once

#include "toolkit/bitmap.h"
#include "toolkit/view.h"

namespace keyhold::toolkit {

class CHorizontalSlider : public CControl {
public:
    // `minPos` and `maxPos` are the window x of the handle's left edge at the values 0 and 1; `trackOffset`
    // is where in the track bitmap drawing starts.
    CHorizontalSlider(const CRect& size, CControlListener* listener, int tag, int minPos, int maxPos,
                      CBitmap* handle, CBitmap* track, CPoint trackOffset);

    // False draws the handle opaque; true (the default) lets its pure white pixels show the track.
    void setDrawTransparentHandle(bool transparent) { transparentHandle = transparent; }

    // Where in the handle the pointer holds it, from the handle's left edge: a drag puts the value 0 at the
    // pointer's x = minPos + this. The default, half the handle less one pixel, keeps the handle's middle
    // under the pointer; a panel drawn at a scale gives its 1x offset times the scale, so that a drag gives
    // the same values at every scale.
    void setGrabOffset(int pixels) { grabOffset = pixels; }

    // The handle's rectangle at the current value, clipped to the slider.
    CRect handleRect() const;

    void draw(CDrawContext& context) override;
    // Ctrl+click sets the default value; a left press drags (with Shift ten times finer) until released.
    void onMouseDown(CDrawContext& context, const PointerState& press, PointerTracker& tracker) override;

private:
    float valueAt(int x) const;
    void changeTo(float newValue, CDrawContext& context);

    BitmapRef handle;
    BitmapRef track;
    CPoint trackOffset;
    int minPos; // handle's left edge at 0, relative to the slider
    int range;  // handle travel in pixels
    bool transparentHandle = true;
    int grabOffset = -1; // -1: half the handle's width less one
};

} // namespace keyhold::toolkit
