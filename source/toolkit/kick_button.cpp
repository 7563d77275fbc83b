#include "toolkit/kick_button.h"

namespace keyhold::toolkit {

CKickButton::CKickButton(const CRect& size, CControlListener* listener, int tag, int imageHeight,
                         CBitmap* images, CPoint offset)
    : CControl(size, listener, tag), images(images), imageHeight(imageHeight), offset(offset) {}

void CKickButton::draw(CDrawContext& context) {
    const CPoint source{offset.x, offset.y + (value == 0.0f ? 0 : imageHeight)};
    context.canvas().drawBitmap(images.get(), size, source, BitmapMode::opaque);
    markDrawn();
}

void CKickButton::onMouseDown(CDrawContext& context, const PointerState& press, PointerTracker& tracker) {
    if ((press.buttons & kLButton) == 0) {
        return;
    }
    PointerState now = press;
    do {
        const float inside = size.touches(now.where) ? 1.0f : 0.0f;
        if (inside != value) {
            value = inside;
            notifyListener(context);
        }
        tracker.idleWhileHeld();
        now = tracker.currentPointer();
    } while ((now.buttons & kLButton) != 0);
    value = 0.0f;
    notifyListener(context);
}

} // namespace keyhold::toolkit
