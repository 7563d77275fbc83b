// The committed bitmaps keep the relations the panel depends on at every scale they are drawn at, and the
// library carries them unchanged.
#include "editor/editor_bitmaps.h"
#include "editor/gate_panel.h"
#include "toolkit/geometry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace keyhold {
namespace {

using toolkit::BitmapRef;
using toolkit::CBitmap;

// The 1x panel's parts: a bitmap's edges at a scale are its 1x edges there (rounded down), so its size is
// the difference. `x`, `y` place the part in the panel (for a bitmap of stacked images, the first image).
struct BitmapFile {
    int id;
    const char* name;
    int x, y, width, height;
    int images; // stacked one above the other
};

constexpr BitmapFile kFiles[] = {
    {128, "background.bmp", 0, 0, 395, 239, 1},
    {129, "slope-track.bmp", 14, 66, 280, 19, 1},
    {130, "velocity-influence-track.bmp", 14, 118, 280, 19, 1},
    {131, "floor-track.bmp", 14, 170, 280, 19, 1},
    {132, "slope-handle.bmp", 0, 0, 30, 18, 1},
    {133, "velocity-influence-handle.bmp", 0, 0, 30, 19, 1},
    {134, "floor-handle.bmp", 0, 0, 30, 19, 1},
    {135, "web-link.bmp", 269, 202, 119, 35, 2},
    {136, "gate-light.bmp", 252, 29, 15, 15, 2},
};

constexpr PanelScale kScales[] = {PanelScale::x1, PanelScale::x1_5, PanelScale::x2};
const char* folder(PanelScale scale) {
    return scale == PanelScale::x1 ? "" : scale == PanelScale::x1_5 ? "1.5x/" : "2x/";
}

std::vector<std::uint8_t> readResource(const std::string& name) {
    std::ifstream in(std::string(KEYHOLD_RESOURCES_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

BitmapRef committed(int id, PanelScale scale) {
    for (const BitmapFile& file : kFiles) {
        if (file.id == id) {
            return BitmapRef::adopt(CBitmap::create(readResource(std::string(folder(scale)) + file.name)));
        }
    }
    return {};
}

// True when `part` equals the pixels of `whole` from (x0, y0) on, over all of `part` or its first `rows`.
::testing::AssertionResult isCutFrom(const CBitmap& part, const CBitmap& whole, int x0, int y0,
                                     int rows = -1) {
    const int height = rows < 0 ? part.height() : rows;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < part.width(); ++x) {
            if (part.pixel(x, y) != whole.pixel(x0 + x, y0 + y)) {
                return ::testing::AssertionFailure() << "differs at " << x << "," << y;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

int whitePixels(const CBitmap& bitmap, int fromRow, int toRow) {
    int count = 0;
    for (int y = fromRow; y < toRow; ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            count += bitmap.pixel(x, y) == toolkit::kWhitePixel;
        }
    }
    return count;
}

double meanBrightness(const CBitmap& bitmap, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p = bitmap.pixel(x, y);
            sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
        }
    }
    return sum / (3.0 * (x1 - x0) * (y1 - y0));
}

TEST(Artwork, EachFileHasItsSizeAtEachScaleAndTheLibraryCarriesItUnchanged) {
    std::ifstream script(std::string(KEYHOLD_RESOURCES_DIR) + "/keyhold.rc");
    std::string line;
    for (PanelScale scale : kScales) {
        const auto at = [scale](int pixels) { return atPanelScale(pixels, scale); };
        const int step = kScaledBitmapStep * static_cast<int>(scale);
        for (const BitmapFile& file : kFiles) {
            const std::string name = std::string(folder(scale)) + file.name;
            SCOPED_TRACE(name);
            ASSERT_TRUE(std::getline(script, line));
            EXPECT_EQ(line, std::to_string(file.id + step) + " BITMAP \"" + name + "\"");
            const std::vector<std::uint8_t> bytes = readResource(name);
            const std::span<const std::uint8_t> embedded = editorBitmapFile(file.id + step);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), embedded.begin(), embedded.end()));
            BitmapRef bitmap = BitmapRef::adopt(loadEditorBitmap(file.id, scale));
            EXPECT_EQ(bitmap->width(), at(file.x + file.width) - at(file.x));
            EXPECT_EQ(bitmap->height(), file.images * (at(file.y + file.height) - at(file.y)));
        }
        EXPECT_TRUE(editorBitmapFile(127 + step).empty());
        EXPECT_TRUE(editorBitmapFile(137 + step).empty());
    }
}

TEST(Artwork, TracksTheRestingButtonAndTheDarkLightAreCutFromTheBackground) {
    for (PanelScale scale : kScales) {
        SCOPED_TRACE(folder(scale));
        const BitmapRef background = committed(128, scale);
        for (const BitmapFile& file : kFiles) {
            if (file.x != 0) { // the parts that lie in the panel
                const BitmapRef part = committed(file.id, scale);
                const int rows = part->height() / file.images;
                EXPECT_TRUE(isCutFrom(*part, *background, atPanelScale(file.x, scale),
                                      atPanelScale(file.y, scale), rows))
                    << file.name;
            }
        }
    }
}

TEST(Artwork, PureWhiteOnlyWhereTheHandlesMeanIt) {
    for (PanelScale scale : kScales) {
        SCOPED_TRACE(folder(scale));
        const BitmapRef slope = committed(132, scale), influence = committed(133, scale),
                        floor = committed(134, scale);
        const int body = atPanelScale(18, scale);              // the velocity cap's last 1x row lies below
        EXPECT_GT(whitePixels(*slope, 0, slope->height()), 0); // highlights, drawn opaque
        EXPECT_EQ(whitePixels(*influence, 0, body), 0);
        EXPECT_EQ(whitePixels(*influence, body, influence->height()),
                  influence->width() * (influence->height() - body))
            << "the whole bottom row lets the track show";
        EXPECT_EQ(whitePixels(*floor, 0, floor->height()), 0);
    }
}

TEST(Artwork, ReadoutBoxesAreLightAndThePressedButtonAndTheLitLightBrighter) {
    for (PanelScale scale : kScales) {
        SCOPED_TRACE(folder(scale));
        const auto at = [scale](int pixels) { return atPanelScale(pixels, scale); };
        const BitmapRef background = committed(128, scale);
        for (int top : {69, 121, 173}) {
            SCOPED_TRACE(top);
            EXPECT_GT(meanBrightness(*background, at(315), at(top), at(370), at(top + 10)), 200.0);
            EXPECT_LT(meanBrightness(*background, at(300), at(top), at(312), at(top + 10)),
                      80.0); // on a dark panel
        }
        for (int id : {135, 136}) {
            const BitmapRef images = committed(id, scale);
            const int half = images->height() / 2, w = images->width();
            EXPECT_GT(meanBrightness(*images, w / 4, half + half / 4, w - w / 4, 2 * half - half / 4),
                      meanBrightness(*images, w / 4, half / 4, w - w / 4, half - half / 4) + 10.0)
                << id;
        }
    }
}

} // namespace
} // namespace keyhold
