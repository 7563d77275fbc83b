// A 5 x 7 pixel font for the labels of the render picture.
#pragma once

namespace keyhold::render {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Row r (0 at the top) of a character's glyph as 5 bits, the leftmost pixel in bit 4. Characters without a
// glyph of their own are drawn as '?'.
unsigned glyphRow(char c, int r);

// Rows by which a glyph with a descender is drawn lower than the others (so text is kGlyphHeight + 2 tall).
int glyphDrop(char c);

} // namespace keyhold::render
