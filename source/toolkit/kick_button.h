// A button that is 1 while held with the pointer on it and 0 otherwise, drawn from a bitmap of two images
// one above the other: the upper one at 0, the lower one otherwise.
#pragma once

#include "toolkit/bitmap.h"
#include "toolkit/view.h"

namespace keyhold::toolkit {

class CKickButton : public CControl {
public:
    CKickButton(const CRect& size, CControlListener* listener, int tag, int imageHeight, CBitmap* images,
                CPoint offset);

    void draw(CDrawContext& context) override;
    // Only the left button counts; the listener hears every change while held and once more at release.
    void onMouseDown(CDrawContext& context, const PointerState& press, PointerTracker& tracker) override;

private:
    BitmapRef images;
    int imageHeight;
    CPoint offset;
};

} // namespace keyhold::toolkit
