// The off-screen picture of a window: 32-bit pixels 0x00RRGGBB, rows from the top. Everything is drawn here
// first and then handed to the window system a rectangle at a time.
#pragma once

#include "toolkit/bitmap.h"
#include "toolkit/bitmap_font.h"
#include "toolkit/geometry.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace keyhold::toolkit {

enum class BitmapMode {
    opaque,
    whiteTransparent, // pure white (255, 255, 255) pixels of the bitmap leave the canvas as it was
};

enum class HoriAlign { left, center, right };

class Canvas {
public:
    Canvas(int width, int height);

    int width() const { return canvasWidth; }
    int height() const { return canvasHeight; }
    CRect bounds() const { return {0, 0, canvasWidth, canvasHeight}; }
    std::uint32_t pixel(int x, int y) const { return pixels[index(x, y)]; }
    const std::uint32_t* data() const { return pixels.data(); }

    void fill(const CRect& area, CColor color);
    // Draws the part of `bitmap` from `source` onwards into `area` (clipped to the bitmap and the canvas).
    void drawBitmap(const CBitmap* bitmap, const CRect& area, CPoint source, BitmapMode mode);
    // One line of text centred vertically in `area` by the font's ascent and descent, aligned horizontally,
    // clipped to `area`; only the glyphs' set pixels are painted.
    void drawText(const BitmapFont& font, const CRect& area, std::string_view text, CColor color,
                  HoriAlign align);

private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(canvasWidth) +
               static_cast<std::size_t>(x);
    }

    int canvasWidth;
    int canvasHeight;
    std::vector<std::uint32_t> pixels;
};

} // namespace keyhold::toolkit
