#include "toolkit/param_display.h"

#include <cstdio>

namespace keyhold::toolkit {

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background)
    : CControl(size, nullptr, -1), background(background) {}

void CParamDisplay::valueText(char (&text)[kTextBufferSize]) const {
    text[0] = 0;
    if (stringConvert != nullptr) {
        stringConvert(value, text);
        text[kTextBufferSize - 1] = 0;
    } else {
        std::snprintf(text, kTextBufferSize, "%2.2f", static_cast<double>(value));
    }
}

void CParamDisplay::draw(CDrawContext& context) {
    Canvas& canvas = context.canvas();
    canvas.drawBitmap(background.get(), size, backOffset, BitmapMode::opaque);
    char text[kTextBufferSize];
    valueText(text);
    canvas.drawText(*font, size, text, fontColor, horiAlign);
    markDrawn();
}

} // namespace keyhold::toolkit
