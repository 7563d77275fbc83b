// A bi-level font as a fixed table: one glyph per character from ' ' to '~', each a 1-bit image.
#pragma once

#include <cstdint>
#include <string_view>

namespace keyhold::toolkit {

struct Glyph {
    std::int8_t advance; // pen movement to the next glyph
    std::int8_t left;    // image's left edge relative to the pen
    std::int8_t top;     // image's top row above the baseline
    std::uint8_t width;
    std::uint8_t height;
    std::uint16_t
        offset; // first byte of the image in BitmapFont::bits; rows of (width + 7) / 8 bytes, MSB left
};

struct BitmapFont {
    int ascent;
    int descent;
    char firstChar;
    char lastChar;
    const Glyph* glyphs;
    const std::uint8_t* bits;

    // The glyph of c, or null for a character outside the table.
    const Glyph* glyph(char c) const {
        return (c < firstChar || c > lastChar) ? nullptr : &glyphs[c - firstChar];
    }
    int textWidth(std::string_view text) const {
        int width = 0;
        for (char c : text) {
            if (const Glyph* g = glyph(c)) {
                width += g->advance;
            }
        }
        return width;
    }
};

// The readouts' 9-pixel sans (character height 9, ascent 9, descent 2), and the same drawn for the panels
// at 1.5x (13.5 pixels) and 2x (18 pixels).
extern const BitmapFont kReadoutFont;
extern const BitmapFont kReadoutFont1_5x;
extern const BitmapFont kReadoutFont2x;

} // namespace keyhold::toolkit
