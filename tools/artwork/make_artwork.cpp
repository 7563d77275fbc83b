// Draws the editor's nine bitmaps and writes them as 24-bit BMP files:
//   make-artwork FONT-DIR OUTPUT-DIR [SCALE]
// FONT-DIR holds the sans faces used for the lettering (Regular, Bold). SCALE (1, the default, 1.5 or 2)
// draws the panel that many times larger: every part is laid out in the 1x panel's pixels and drawn at the
// scale, lettering rendered at the scaled size, and an edge at 1x position p lands on pixel floor(p x SCALE).
// Run by hand; the output is committed.
// The tracks, the button's resting half and the dark light are cut from the finished background, so they
// match it exactly.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scaled(Rgb c, double f) {
    return {c.r * f, c.g * f, c.b * f};
}

const Rgb kPureWhite{255, 255, 255};

double gScale = 1.0; // the scale being drawn

// Where the 1x panel's pixel edge `v` lands at the scale.
int atScale(double v) {
    return static_cast<int>(std::floor(v * gScale + 1e-9));
}

// A picture of a part of the panel at gScale. It is addressed in two ways: at() and blend() take its own
// pixels; the drawing helpers take the 1x panel's coordinates, measured from the panel's top left corner
// whichever part of the panel the image holds (its origin).
class Image {
public:
    // The panel's part of width x height 1x pixels whose top left corner is (originX, originY).
    Image(int width, int height, Rgb fill = {0, 0, 0}, int originX = 0, int originY = 0)
        : left(atScale(originX)), top(atScale(originY)), w(atScale(originX + width) - left),
          h(atScale(originY + height) - top), pixels(static_cast<std::size_t>(w * h), fill) {}
    int width() const { return w; }
    int height() const { return h; }
    Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y * w + x)]; }
    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * w + x)]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    void blend(int x, int y, Rgb c, double alpha) {
        if (inside(x, y) && alpha > 0) {
            at(x, y) = mix(at(x, y), c, std::min(alpha, 1.0));
        }
    }
    // The 1x coordinate of the middle of own pixel (x, y).
    double panelX(int x) const { return (x + left + 0.5) / gScale; }
    double panelY(int y) const { return (y + top + 0.5) / gScale; }
    // Own pixels covering 1x pixels x0..x1 (inclusive), as a half-open range.
    int fromX(double x0) const { return atScale(x0) - left; }
    int fromY(double y0) const { return atScale(y0) - top; }
    // Blends every pixel of the 1x cells x0..x1, y0..y1 (inclusive).
    void fill(int x0, int y0, int x1, int y1, Rgb c, double alpha = 1.0) {
        for (int y = fromY(y0); y < fromY(y1 + 1); ++y) {
            for (int x = fromX(x0); x < fromX(x1 + 1); ++x) {
                blend(x, y, c, alpha);
            }
        }
    }
    void blendCell(int x, int y, Rgb c, double alpha) { fill(x, y, x, y, c, alpha); }
    void setCell(int x, int y, Rgb c) {
        for (int py = fromY(y); py < fromY(y + 1); ++py) {
            for (int px = fromX(x); px < fromX(x + 1); ++px) {
                if (inside(px, py)) {
                    at(px, py) = c;
                }
            }
        }
    }
    // An image of exactly width x height own pixels, for putting finished parts together.
    static Image ofPixels(int width, int height) {
        Image image(0, 0);
        image.w = width;
        image.h = height;
        image.pixels.assign(static_cast<std::size_t>(width * height), Rgb{0, 0, 0});
        return image;
    }
    // The part of width x height 1x pixels at (x0, y0) of the panel, exactly as this image shows it.
    Image crop(int x0, int y0, int cw, int ch) const {
        Image out(cw, ch, {0, 0, 0}, x0, y0);
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                out.at(x, y) = at(out.left - left + x, out.top - top + y);
            }
        }
        return out;
    }
    // Copies `from` in at own pixel (x0, y0).
    void paste(const Image& from, int x0, int y0) {
        for (int y = 0; y < from.height(); ++y) {
            for (int x = 0; x < from.width(); ++x) {
                at(x0 + x, y0 + y) = from.at(x, y);
            }
        }
    }

private:
    int left, top; // the origin's pixel at the scale
    int w, h;
    std::vector<Rgb> pixels;
};

// Deterministic noise, the same on every machine.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state(seed) {}
    double next() { // -1 .. 1
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state & 0xFFFFFF) / double(0x7FFFFF) - 1.0;
    }

private:
    std::uint32_t state;
};

// Final 8-bit value; pure white only where a caller asks for it by `allowWhite`.
std::array<std::uint8_t, 3> quantise(Rgb c, bool allowWhite) {
    auto channel = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    std::array<std::uint8_t, 3> out{channel(c.r), channel(c.g), channel(c.b)};
    if (!allowWhite && out[0] == 255 && out[1] == 255 && out[2] == 255) {
        out[2] = 254;
    }
    return out;
}

bool writeBmp(const std::string& path, const Image& image, bool allowWhite) {
    const int w = image.width(), h = image.height();
    const int stride = (w * 3 + 3) & ~3;
    std::vector<std::uint8_t> file(54 + static_cast<std::size_t>(stride * h), 0);
    auto put = [&file](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<std::uint32_t>(file.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(w), 4);
    put(22, static_cast<std::uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, static_cast<std::uint32_t>(stride * h), 4);
    put(38, 2835, 4);
    put(42, 2835, 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto c = quantise(image.at(x, y), allowWhite);
            const std::size_t at = 54 + static_cast<std::size_t>((h - 1 - y) * stride + x * 3);
            file[at] = c[2];
            file[at + 1] = c[1];
            file[at + 2] = c[0];
        }
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && ok;
}

// Anti-aliased lettering through FreeType, rendered at the scaled size.
class Lettering {
public:
    Lettering(FT_Library library, const std::string& path) {
        ok = FT_New_Face(library, path.c_str(), 0, &face) == 0;
    }
    bool loaded() const { return ok; }

    // Width in 1x pixels of `text` at `pixels` with `tracking` extra pixels between letters, as the 1x
    // panel lays it out.
    double width(const std::string& text, int pixels, double tracking) {
        double pen = 0;
        walk(text, pixels, 1.0, tracking, [&](FT_GlyphSlot slot, double x) {
            if (slot == nullptr) {
                pen = x;
            }
        });
        return pen;
    }
    // Draws `text` with its pen starting at 1x position x on the 1x baseline.
    void draw(Image& image, const std::string& text, int pixels, double x, int baseline, Rgb colour,
              double alpha, double tracking = 0) {
        const int line = image.fromY(baseline);
        walk(text, pixels, gScale, tracking * gScale, [&](FT_GlyphSlot slot, double penX) {
            if (slot == nullptr) {
                return;
            }
            const FT_Bitmap& bm = slot->bitmap;
            const int leftEdge =
                static_cast<int>(std::lround(x * gScale + penX)) + image.fromX(0) + slot->bitmap_left;
            for (unsigned row = 0; row < bm.rows; ++row) {
                for (unsigned col = 0; col < bm.width; ++col) {
                    const double a = bm.buffer[row * static_cast<unsigned>(bm.pitch) + col] / 255.0;
                    image.blend(leftEdge + static_cast<int>(col),
                                line - slot->bitmap_top + static_cast<int>(row), colour, a * alpha);
                }
            }
        });
    }

private:
    template <typename Visit>
    void walk(const std::string& text, int pixels, double scale, double tracking, Visit visit) {
        if (scale == 1.0) {
            FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
        } else {
            FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(pixels * scale * 64)), 72, 72);
        }
        double pen = 0;
        FT_UInt previous = 0;
        for (unsigned char c : text) {
            const FT_UInt index = FT_Get_Char_Index(face, c);
            if (previous != 0 && FT_HAS_KERNING(face)) {
                FT_Vector kern;
                FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &kern);
                pen += kern.x / 64.0;
            }
            FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
            visit(face->glyph, pen);
            pen += face->glyph->linearHoriAdvance / 65536.0 + tracking;
            previous = index;
        }
        visit(nullptr, pen - tracking); // reports where the text ends
    }

    FT_Face face = nullptr;
    bool ok = false;
};

// The parts of the panel, in window pixels.
constexpr int kWidth = 395, kHeight = 239;
constexpr int kTrackX = 14, kTrackW = 280, kTrackH = 19;
constexpr std::array<int, 3> kTrackY{66, 118, 170};
constexpr int kBoxLeft = 314, kBoxRight = 369;
constexpr int kButtonX = 269, kButtonY = 202, kButtonW = 119, kButtonH = 35;
// The gate light, beside the legend under the title; its bitmap holds the dark and the lit lamp.
constexpr int kLightX = 252, kLightY = 29, kLightSize = 15;

const Rgb kSlopeColour{206, 206, 200};
const Rgb kInfluenceColour{236, 198, 74};
const Rgb kFloorColour{96, 204, 224};

void brushedMetal(Image& image) {
    Noise noise(0x4B68u);
    std::vector<double> streak(static_cast<std::size_t>(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        const double row = noise.next() * 2.2;
        double smooth = 0;
        for (int x = 0; x < image.width(); ++x) {
            smooth = smooth * 0.93 + noise.next() * 0.07 * 9.0;
            streak[static_cast<std::size_t>(x)] = smooth;
        }
        const double t = y / double(image.height() - 1);
        const Rgb base = mix(Rgb{66, 68, 73}, Rgb{42, 44, 48}, t);
        for (int x = 0; x < image.width(); ++x) {
            const double d = row + streak[static_cast<std::size_t>(x)] + noise.next() * 0.8;
            image.at(x, y) = {base.r + d, base.g + d, base.b + d * 1.05};
        }
    }
    // A soft sheen across the upper left, as brushed metal catches the light.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double dx = (x / gScale - 120.0) / 260.0, dy = (y / gScale - 20.0) / 160.0;
            image.blend(x, y, Rgb{120, 124, 130}, 0.10 * std::exp(-(dx * dx + dy * dy)));
        }
    }
}

// A raised edge: light on the top and left, dark on the bottom and right; `sunken` swaps them.
void bevel(Image& image, int x0, int y0, int x1, int y1, double strength, bool sunken) {
    const Rgb light{200, 204, 210}, dark{6, 6, 8};
    const Rgb topLeft = sunken ? dark : light, bottomRight = sunken ? light : dark;
    const double a = strength, b = sunken ? strength * 0.5 : strength;
    for (int x = x0; x <= x1; ++x) {
        image.blendCell(x, y0, topLeft, sunken ? a : a * 0.5);
        image.blendCell(x, y1, bottomRight, b);
    }
    for (int y = y0 + 1; y < y1; ++y) {
        image.blendCell(x0, y, topLeft, sunken ? a : a * 0.5);
        image.blendCell(x1, y, bottomRight, b);
    }
}

void disc(Image& image, double cx, double cy, double radius, Rgb colour, double alpha) {
    for (int y = image.fromY(cy - radius - 1); y < image.fromY(cy + radius + 2); ++y) {
        for (int x = image.fromX(cx - radius - 1); x < image.fromX(cx + radius + 2); ++x) {
            const double d = std::hypot(image.panelX(x) - cx, image.panelY(y) - cy);
            image.blend(x, y, colour, alpha * std::clamp((radius - d) * gScale + 0.5, 0.0, 1.0));
        }
    }
}

void screw(Image& image, double cx, double cy) {
    disc(image, cx + 0.5, cy + 0.7, 3.7, Rgb{8, 8, 10}, 0.6);
    disc(image, cx, cy, 3.5, Rgb{96, 98, 104}, 1.0);
    disc(image, cx - 0.7, cy - 0.7, 2.2, Rgb{150, 152, 158}, 0.45);
    for (int i = -2; i <= 2; ++i) { // the slot, at an angle
        image.blendCell(static_cast<int>(std::floor(cx + i * 0.8)),
                        static_cast<int>(std::floor(cy - i * 0.6)), Rgb{20, 20, 24}, 0.85);
    }
}

// A rounded groove the handle slides in, with a faint line of the parameter's colour at its bottom.
void groove(Image& image, int y, Rgb accent) {
    const double cy = y + 9.5, halfHeight = 3.5, x0 = kTrackX + 10.0, x1 = kTrackX + kTrackW - 10.0;
    for (int py = image.fromY(y); py < image.fromY(y + kTrackH); ++py) {
        for (int px = image.fromX(kTrackX); px < image.fromX(kTrackX + kTrackW); ++px) {
            const double fx = image.panelX(px), fy = image.panelY(py);
            const double nx = std::clamp(fx, x0, x1);
            const double d = std::hypot(fx - nx, fy - cy);
            const double cover = std::clamp((halfHeight - d) * gScale + 0.5, 0.0, 1.0);
            if (cover <= 0) {
                continue;
            }
            const double depth = (fy - (cy - halfHeight)) / (2 * halfHeight); // 0 top .. 1 bottom
            const Rgb inside = mix(Rgb{8, 8, 10}, Rgb{26, 27, 30}, std::clamp(depth, 0.0, 1.0));
            image.blend(px, py, inside, cover);
        }
        // the lit lower lip of the groove
    }
    for (int px = static_cast<int>(x0); px <= static_cast<int>(x1); ++px) {
        image.blendCell(px, static_cast<int>(cy + halfHeight) + 1, Rgb{140, 144, 150}, 0.35);
        image.blendCell(px, static_cast<int>(cy) + 1, accent, 0.22);
    }
}

void ticks(Image& image, int trackY) {
    for (int i = 0; i <= 10; ++i) {
        const int x = kTrackX + 15 + 25 * i;
        const bool major = i % 5 == 0;
        const int top = trackY - (major ? 9 : 6), bottom = trackY - 3;
        for (int y = top; y <= bottom; ++y) {
            image.blendCell(x, y, Rgb{186, 190, 196}, major ? 0.85 : 0.55);
            image.blendCell(x + 1, y, Rgb{8, 8, 10}, 0.35); // engraved: a shadow beside each mark
        }
    }
}

void readoutBox(Image& image, int trackY) {
    const int top = trackY + 1, bottom = trackY + 15;
    image.fill(kBoxLeft - 1, top - 1, kBoxRight + 1, bottom + 1, Rgb{6, 6, 8}, 0.9);
    for (int y = top; y <= bottom; ++y) {
        const double t = (y - top) / double(bottom - top);
        image.fill(kBoxLeft, y, kBoxRight, y, mix(Rgb{226, 224, 214}, Rgb{240, 238, 230}, t));
    }
    image.fill(kBoxLeft, top, kBoxRight, top, Rgb{150, 148, 140}, 0.6); // the glass sits a little deep
    image.fill(kBoxLeft - 1, bottom + 2, kBoxRight + 1, bottom + 2, Rgb{150, 154, 160}, 0.25);
}

// The web-link plate with the maker's name; `pressed` lights both.
void buttonFace(Image& image, int x0, int y0, Lettering& bold, bool pressed) {
    const int x1 = x0 + kButtonW - 9, y1 = y0 + kButtonH - 1; // clear of the corner screw
    image.fill(x0 + 3, y0 + 3, x1 - 3, y1 - 3, pressed ? Rgb{92, 94, 100} : Rgb{56, 58, 63},
               pressed ? 0.7 : 0.55);
    bevel(image, x0 + 2, y0 + 2, x1 - 2, y1 - 2, pressed ? 0.5 : 0.35, pressed);
    const std::string name = "Kestrelith";
    const int size = 15;
    const double width = bold.width(name, size, 0.6);
    const double x = x0 + (x1 - x0 + 1 - width) / 2.0;
    const int baseline = y0 + 23;
    if (pressed) {
        for (int dy = -1; dy <= 1; ++dy) { // a faint glow around the lit name
            for (int dx = -1; dx <= 1; ++dx) {
                bold.draw(image, name, size, x + dx, baseline + dy, Rgb{250, 220, 140}, 0.10, 0.6);
            }
        }
        bold.draw(image, name, size, x, baseline, Rgb{252, 240, 206}, 1.0, 0.6);
    } else {
        bold.draw(image, name, size, x, baseline - 1, Rgb{6, 6, 8}, 0.55, 0.6); // engraved
        bold.draw(image, name, size, x, baseline, Rgb{150, 152, 156}, 0.95, 0.6);
    }
}

// The gate light: a lens in a sunken bezel, centred in its square at (x0, y0); lit, it glows amber and throws
// a little light on the plate around it.
void lamp(Image& image, int x0, int y0, bool lit) {
    const double cx = x0 + kLightSize / 2.0, cy = y0 + kLightSize / 2.0;
    disc(image, cx, cy, 5.2, Rgb{6, 6, 8}, 0.75);                   // the hole in the plate
    disc(image, cx + 0.4, cy + 0.4, 4.8, Rgb{150, 154, 160}, 0.25); // its lit lower rim
    disc(image, cx, cy, 4.3, Rgb{12, 12, 14}, 1.0);
    if (lit) {
        for (int y = image.fromY(y0); y < image.fromY(y0 + kLightSize); ++y) {
            for (int x = image.fromX(x0); x < image.fromX(x0 + kLightSize); ++x) {
                const double d = std::hypot(image.panelX(x) - cx, image.panelY(y) - cy);
                image.blend(x, y, Rgb{255, 170, 60}, 0.30 * std::exp(-d * d / 18.0));
            }
        }
        disc(image, cx, cy, 3.6, Rgb{236, 120, 24}, 1.0);
        disc(image, cx - 0.3, cy - 0.3, 2.6, Rgb{255, 196, 90}, 1.0);
        disc(image, cx - 1.0, cy - 1.1, 1.1, Rgb{255, 246, 214}, 0.9);
    } else {
        disc(image, cx, cy, 3.6, Rgb{70, 40, 20}, 1.0);
        disc(image, cx - 0.4, cy - 0.4, 2.6, Rgb{92, 56, 30}, 0.8);
        disc(image, cx - 1.0, cy - 1.1, 1.0, Rgb{190, 170, 150}, 0.45); // the glass catches the room
    }
}

Image background(Lettering& regular, Lettering& bold, Image& buttonBase, Image& lightBase) {
    Image image(kWidth, kHeight);
    brushedMetal(image);
    bevel(image, 0, 0, kWidth - 1, kHeight - 1, 0.6, false);
    bevel(image, 1, 1, kWidth - 2, kHeight - 2, 0.25, false);
    for (auto [x, y] : {std::pair{7.0, 7.0}, {388.0, 7.0}, {7.0, 232.0}, {388.0, 232.0}}) {
        screw(image, x, y);
    }

    // Title plate.
    const int tx0 = 14, ty0 = 10, ty1 = 50;
    const int tx1 = tx0 + 24 + static_cast<int>(std::ceil(bold.width("Keyhold", 27, 0.8)));
    image.fill(tx0 + 1, ty0 + 1, tx1 - 1, ty1 - 1, Rgb{24, 25, 28}, 0.55);
    bevel(image, tx0, ty0, tx1, ty1, 0.7, true);
    bevel(image, tx0 + 3, ty0 + 3, tx1 - 3, ty1 - 3, 0.3, false);
    bold.draw(image, "Keyhold", 27, tx0 + 13, ty0 + 31, Rgb{4, 4, 6}, 0.5, 0.8);
    bold.draw(image, "Keyhold", 27, tx0 + 12, ty0 + 30, Rgb{230, 228, 220}, 1.0, 0.8);
    regular.draw(image, "midi-keyed gate", 10, tx1 + 12, ty0 + 30, Rgb{150, 152, 158}, 0.9, 0.9);
    lightBase = image.crop(kLightX, kLightY, kLightSize, kLightSize);
    lamp(image, kLightX, kLightY, false);

    // Sliders: tick marks, groove, caption.
    const std::array<const char*, 3> captions{"slope", "velocity influence", "floor"};
    const std::array<Rgb, 3> colours{kSlopeColour, kInfluenceColour, kFloorColour};
    for (int i = 0; i < 3; ++i) {
        ticks(image, kTrackY[i]);
        groove(image, kTrackY[i], colours[i]);
        regular.draw(image, captions[i], 11, kTrackX + 2, kTrackY[i] + kTrackH + 12, Rgb{4, 4, 6}, 0.45, 0.3);
        regular.draw(image, captions[i], 11, kTrackX + 1, kTrackY[i] + kTrackH + 11, colours[i], 1.0, 0.3);
    }

    // The readout panel.
    const int px0 = 304, py0 = 56, px1 = 380, py1 = 196;
    image.fill(px0 + 1, py0 + 1, px1 - 1, py1 - 1, Rgb{20, 21, 24}, 0.7);
    bevel(image, px0, py0, px1, py1, 0.8, true);
    for (int i = 0; i < 3; ++i) {
        readoutBox(image, kTrackY[i]);
    }

    buttonBase = image.crop(kButtonX, kButtonY, kButtonW, kButtonH);
    buttonFace(image, kButtonX, kButtonY, bold, false);
    return image;
}

// Two images of one size, the first above the second.
Image stacked(const Image& upper, const Image& lower) {
    Image both = Image::ofPixels(upper.width(), upper.height() + lower.height());
    both.paste(upper, 0, 0);
    both.paste(lower, 0, upper.height());
    return both;
}

// A fader cap: a rounded-looking block with a lit top, a shaded bottom and a grip line in the middle.
Image handle(int height, Rgb top, Rgb bottom, Rgb outline, Rgb highlight, Rgb grip) {
    const int w = 30, bodyHeight = 18;
    Image image(w, height, Rgb{40, 40, 44});
    for (int py = 0; py < image.fromY(bodyHeight); ++py) {
        const double t = std::clamp((image.panelY(py) - 0.5) / double(bodyHeight - 1), 0.0, 1.0);
        for (int px = 0; px < image.width(); ++px) {
            const double x = image.panelX(px) - 0.5;
            const double edge = 1.0 - 0.18 * std::pow(std::abs(x - 14.5) / 14.5, 3); // rounded sides
            image.at(px, py) = scaled(mix(top, bottom, t), edge);
        }
    }
    for (int x = 0; x < w; ++x) {
        image.setCell(x, 0, outline);
        image.setCell(x, bodyHeight - 1, outline);
    }
    for (int y = 0; y < bodyHeight; ++y) {
        image.setCell(0, y, outline);
        image.setCell(w - 1, y, outline);
    }
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, bodyHeight - 1}, {w - 1, bodyHeight - 1}}) {
        image.setCell(x, y, mix(outline, Rgb{30, 31, 34}, 0.6));
    }
    for (int x = 2; x < w - 2; ++x) {
        image.setCell(x, 1, highlight);
    }
    for (int y = 3; y < bodyHeight - 3; ++y) {
        image.setCell(14, y, grip);
        image.setCell(15, y, mix(grip, highlight, 0.5));
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s FONT-DIR OUTPUT-DIR [SCALE]\n", argv[0]);
        return 2;
    }
    const std::string fonts = argv[1], out = argv[2];
    gScale = argc == 4 ? std::atof(argv[3]) : 1.0;
    if (gScale != 1.0 && gScale != 1.5 && gScale != 2.0) {
        std::fprintf(stderr, "SCALE must be 1, 1.5 or 2\n");
        return 2;
    }
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) {
        return 1;
    }
    Lettering regular(library, fonts + "/LiberationSans-Regular.ttf");
    Lettering bold(library, fonts + "/LiberationSans-Bold.ttf");
    if (!regular.loaded() || !bold.loaded()) {
        std::fprintf(stderr, "cannot load the fonts in %s\n", fonts.c_str());
        return 1;
    }

    Image buttonBase(kButtonW, kButtonH);
    Image lightBase(kLightSize, kLightSize);
    const Image panel = background(regular, bold, buttonBase, lightBase);
    const Image resting = panel.crop(kButtonX, kButtonY, kButtonW, kButtonH);
    Image twoButtons = stacked(resting, [&] {
        Image pressed = buttonBase;
        buttonFace(pressed, kButtonX, kButtonY, bold, true);
        return pressed;
    }());
    const Image dark = panel.crop(kLightX, kLightY, kLightSize, kLightSize);
    Image lit = lightBase;
    lamp(lit, kLightX, kLightY, true);
    const Image light = stacked(dark, lit);

    // Pure white is kept only where it is meant: the slope cap's highlight (drawn opaque) and the velocity
    // cap's bottom row (drawn white-keyed, so the track shows there).
    Image slopeHandle =
        handle(18, Rgb{214, 216, 220}, Rgb{118, 120, 126}, Rgb{24, 24, 28}, kPureWhite, Rgb{52, 54, 58});
    Image influenceHandle = handle(19, Rgb{250, 222, 110}, Rgb{196, 150, 36}, Rgb{58, 42, 8},
                                   Rgb{255, 242, 184}, Rgb{110, 80, 14});
    for (int x = 0; x < 30; ++x) {
        influenceHandle.setCell(x, 18, kPureWhite);
    }
    Image floorHandle = handle(19, Rgb{184, 224, 244}, Rgb{86, 148, 188}, Rgb{16, 42, 60}, Rgb{226, 244, 252},
                               Rgb{30, 70, 96});
    for (int x = 0; x < 30; ++x) {
        floorHandle.setCell(x, 18, Rgb{22, 23, 26}); // its shadow on the track
    }

    bool ok = writeBmp(out + "/background.bmp", panel, false);
    const std::array<const char*, 3> tracks{"/slope-track.bmp", "/velocity-influence-track.bmp",
                                            "/floor-track.bmp"};
    for (int i = 0; i < 3; ++i) {
        ok = writeBmp(out + tracks[i], panel.crop(kTrackX, kTrackY[i], kTrackW, kTrackH), false) && ok;
    }
    ok = writeBmp(out + "/slope-handle.bmp", slopeHandle, true) && ok;
    ok = writeBmp(out + "/velocity-influence-handle.bmp", influenceHandle, true) && ok;
    ok = writeBmp(out + "/floor-handle.bmp", floorHandle, false) && ok;
    ok = writeBmp(out + "/web-link.bmp", twoButtons, false) && ok;
    ok = writeBmp(out + "/gate-light.bmp", light, false) && ok;
    FT_Done_FreeType(library);
    if (!ok) {
        std::fprintf(stderr, "cannot write into %s\n", out.c_str());
        return 1;
    }
    return 0;
}
