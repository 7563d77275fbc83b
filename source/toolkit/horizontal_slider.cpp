#include "toolkit/horizontal_slider.h"

#include <algorithm>
#include <cmath>

namespace keyhold::toolkit {

CHorizontalSlider::CHorizontalSlider(const CRect& size, CControlListener* listener, int tag, int minPos,
                                     int maxPos, CBitmap* handle, CBitmap* track, CPoint trackOffset)
    : CControl(size, listener, tag), handle(handle), track(track), trackOffset(trackOffset),
      minPos(minPos - size.left), range(maxPos - minPos) {}

CRect CHorizontalSlider::handleRect() const {
    const int handleWidth = handle ? handle->width() : 0;
    const int handleHeight = handle ? handle->height() : 0;
    // A host may store any float: one that is not a number puts the handle at the left end, and one far
    // beyond the range is held where the handle is out of sight anyway, so the conversion is defined.
    const float scaled = value * static_cast<float>(range);
    const float limit = 1048576.0f;
    const int offset = std::isnan(scaled) ? 0 : static_cast<int>(std::clamp(scaled, -limit, limit));
    const int left = std::max(size.left, size.left + minPos + offset);
    const int right = std::min(left + handleWidth, size.right);
    return CRect{left, size.top, right, size.top + handleHeight}.intersect(size);
}

void CHorizontalSlider::draw(CDrawContext& context) {
    Canvas& canvas = context.canvas();
    canvas.drawBitmap(track.get(), size, trackOffset, BitmapMode::opaque);
    const CRect at = handleRect();
    if (!at.isEmpty()) {
        canvas.drawBitmap(handle.get(), at, {0, 0},
                          transparentHandle ? BitmapMode::whiteTransparent : BitmapMode::opaque);
    }
    markDrawn();
}

float CHorizontalSlider::valueAt(int x) const {
    const int handleWidth = handle ? handle->width() : 0;
    // The handle's middle follows the pointer.
    const int zeroAt = size.left + minPos + (grabOffset >= 0 ? grabOffset : handleWidth / 2 - 1);
    return range > 0 ? static_cast<float>(static_cast<double>(x - zeroAt) / range) : 0.0f;
}

void CHorizontalSlider::changeTo(float newValue, CDrawContext& context) {
    if (newValue != value) {
        value = newValue;
        notifyListener(context);
    }
}

void CHorizontalSlider::onMouseDown(CDrawContext& context, const PointerState& press,
                                    PointerTracker& tracker) {
    if (press.buttons == (kLButton | kControl)) {
        changeTo(defaultValue, context);
        return;
    }
    if ((press.buttons & kLButton) == 0) {
        return;
    }
    beginEdit();
    float anchor = value;
    int previousButtons = press.buttons;
    PointerState now = press;
    do {
        double v = valueAt(now.where.x);
        if ((now.buttons & kShift) != 0) {
            if (now.buttons != previousButtons) {
                anchor = value;
            }
            v = anchor + (v - anchor) / 10.0;
        }
        changeTo(static_cast<float>(std::clamp(v, 0.0, 1.0)), context);
        if ((now.buttons & kShift) == 0) {
            anchor = value;
        }
        previousButtons = now.buttons;
        tracker.idleWhileHeld();
        now = tracker.currentPointer();
    } while ((now.buttons & kLButton) != 0);
    endEdit();
}

} // namespace keyhold::toolkit
