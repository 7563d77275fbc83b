// A lamp that shows its value and takes no input, drawn from a bitmap of two images one above the other:
// the upper one at 0, the lower one otherwise.
#pragma once

#include "toolkit/bitmap.h"
#include "toolkit/view.h"

namespace keyhold::toolkit {

class CIndicator : public CControl {
public:
    CIndicator(const CRect& size, int tag, CBitmap* images);

    void draw(CDrawContext& context) override;

private:
    BitmapRef images;
};

} // namespace keyhold::toolkit
