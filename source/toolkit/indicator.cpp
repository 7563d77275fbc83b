#include "toolkit/indicator.h"

namespace keyhold::toolkit {

CIndicator::CIndicator(const CRect& size, int tag, CBitmap* images)
    : CControl(size, nullptr, tag), images(images) {}

void CIndicator::draw(CDrawContext& context) {
    const CPoint source{0, value == 0.0f ? 0 : size.height()};
    context.canvas().drawBitmap(images.get(), size, source, BitmapMode::opaque);
    markDrawn();
}

} // namespace keyhold::toolkit
