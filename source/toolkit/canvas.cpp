#include "toolkit/canvas.h"

namespace keyhold::toolkit {

Canvas::Canvas(int width, int height)
    : canvasWidth(width > 0 ? width : 0), canvasHeight(height > 0 ? height : 0),
      pixels(static_cast<std::size_t>(canvasWidth) * static_cast<std::size_t>(canvasHeight), 0) {}

void Canvas::fill(const CRect& area, CColor color) {
    const CRect clip = area.intersect(bounds());
    for (int y = clip.top; y < clip.bottom; ++y) {
        for (int x = clip.left; x < clip.right; ++x) {
            pixels[index(x, y)] = color.pixel();
        }
    }
}

void Canvas::drawBitmap(const CBitmap* bitmap, const CRect& area, CPoint source, BitmapMode mode) {
    if (bitmap == nullptr) {
        return;
    }
    // The bitmap's own extent, placed so that `source` lands on the area's top left corner.
    const CRect placed{area.left - source.x, area.top - source.y, area.left - source.x + bitmap->width(),
                       area.top - source.y + bitmap->height()};
    const CRect clip = area.intersect(placed).intersect(bounds());
    for (int y = clip.top; y < clip.bottom; ++y) {
        const std::uint32_t* from = bitmap->row(y - placed.top);
        for (int x = clip.left; x < clip.right; ++x) {
            const std::uint32_t p = from[x - placed.left];
            if (mode == BitmapMode::opaque || p != kWhitePixel) {
                pixels[index(x, y)] = p;
            }
        }
    }
}

void Canvas::drawText(const BitmapFont& font, const CRect& area, std::string_view text, CColor color,
                      HoriAlign align) {
    const int textWidth = font.textWidth(text);
    int penX = area.left;
    if (align == HoriAlign::center) {
        penX = area.left + (area.width() - textWidth) / 2;
    } else if (align == HoriAlign::right) {
        penX = area.right - textWidth;
    }
    const int baseline = area.top + (area.height() - (font.ascent + font.descent)) / 2 + font.ascent;
    const CRect clip = area.intersect(bounds());
    for (char c : text) {
        const Glyph* g = font.glyph(c);
        if (g == nullptr) {
            continue;
        }
        const int rowBytes = (g->width + 7) / 8;
        for (int gy = 0; gy < g->height; ++gy) {
            const int y = baseline - g->top + gy;
            if (y < clip.top || y >= clip.bottom) {
                continue;
            }
            const std::uint8_t* bits = font.bits + g->offset + gy * rowBytes;
            for (int gx = 0; gx < g->width; ++gx) {
                const int x = penX + g->left + gx;
                if (x >= clip.left && x < clip.right && (bits[gx / 8] & (0x80 >> (gx % 8))) != 0) {
                    pixels[index(x, y)] = color.pixel();
                }
            }
        }
        penX += g->advance;
    }
}

} // namespace keyhold::toolkit
