// A readout: a piece of a background bitmap with the value's text on it, one line, in a bitmap font.
#pragma once

#include "toolkit/bitmap.h"
#include "toolkit/bitmap_font.h"
#include "toolkit/view.h"

namespace keyhold::toolkit {

using StringConvert = void (*)(float value, char* text);

// The readouts' 9-pixel sans.
enum CFont { kNormalFontVerySmall };

class CParamDisplay : public CControl {
public:
    static constexpr int kTextBufferSize = 256;

    explicit CParamDisplay(const CRect& size, CBitmap* background = nullptr);

    // Where in the background bitmap the readout's top left corner lies.
    void setBackOffset(CPoint offset) { backOffset = offset; }
    void setBackground(CBitmap* bitmap) { background = BitmapRef(bitmap); }
    void setHoriAlign(HoriAlign align) { horiAlign = align; }
    void setFont(CFont) { font = &kReadoutFont; }
    // The readouts' font drawn for a panel at a scale.
    void setFont(const BitmapFont* scaledFont) { font = scaledFont; }
    void setFontColor(CColor color) { fontColor = color; }
    void setStringConvert(StringConvert convert) { stringConvert = convert; }

    // The text the readout shows for its value.
    void valueText(char (&text)[kTextBufferSize]) const;

    void draw(CDrawContext& context) override;

private:
    BitmapRef background;
    CPoint backOffset;
    HoriAlign horiAlign = HoriAlign::center;
    const BitmapFont* font = &kReadoutFont;
    CColor fontColor{255, 255, 255, 0};
    StringConvert stringConvert = nullptr;
};

} // namespace keyhold::toolkit
