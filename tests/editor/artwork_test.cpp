// The committed bitmaps keep the relations the panel depends on, and the library carries them unchanged.
#include "editor/editor_bitmaps.h"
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

struct BitmapFile {
    int id;
    const char* name;
    int width;
    int height;
};

constexpr BitmapFile kFiles[] = {
    {128, "background.bmp", 395, 239},
    {129, "slope-track.bmp", 280, 19},
    {130, "velocity-influence-track.bmp", 280, 19},
    {131, "floor-track.bmp", 280, 19},
    {132, "slope-handle.bmp", 30, 18},
    {133, "velocity-influence-handle.bmp", 30, 19},
    {134, "floor-handle.bmp", 30, 19},
    {135, "web-link.bmp", 119, 70},
    {136, "gate-light.bmp", 15, 30},
};

std::vector<std::uint8_t> readResource(const std::string& name) {
    std::ifstream in(std::string(KEYHOLD_RESOURCES_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

BitmapRef committed(int id) {
    for (const BitmapFile& file : kFiles) {
        if (file.id == id) {
            return BitmapRef::adopt(CBitmap::create(readResource(file.name)));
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

TEST(Artwork, EachFileHasItsSizeAndTheLibraryCarriesItUnchanged) {
    std::ifstream script(std::string(KEYHOLD_RESOURCES_DIR) + "/keyhold.rc");
    std::string line;
    for (const BitmapFile& file : kFiles) {
        SCOPED_TRACE(file.name);
        ASSERT_TRUE(std::getline(script, line));
        EXPECT_EQ(line, std::to_string(file.id) + " BITMAP \"" + file.name + "\"");
        const std::vector<std::uint8_t> bytes = readResource(file.name);
        const std::span<const std::uint8_t> embedded = editorBitmapFile(file.id);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), embedded.begin(), embedded.end()));
        BitmapRef bitmap = BitmapRef::adopt(loadEditorBitmap(file.id));
        EXPECT_EQ(bitmap->width(), file.width);
        EXPECT_EQ(bitmap->height(), file.height);
    }
    EXPECT_TRUE(editorBitmapFile(127).empty());
    EXPECT_TRUE(editorBitmapFile(137).empty());
}

TEST(Artwork, TracksAndTheRestingButtonAreCutFromTheBackground) {
    const BitmapRef background = committed(128);
    EXPECT_TRUE(isCutFrom(*committed(129), *background, 14, 66));
    EXPECT_TRUE(isCutFrom(*committed(130), *background, 14, 118));
    EXPECT_TRUE(isCutFrom(*committed(131), *background, 14, 170));
    EXPECT_TRUE(isCutFrom(*committed(135), *background, 269, 202, 35));
    EXPECT_TRUE(isCutFrom(*committed(136), *background, 252, 29, 15)); // the dark light
}

TEST(Artwork, PureWhiteOnlyWhereTheHandlesMeanIt) {
    const BitmapRef slope = committed(132), influence = committed(133), floor = committed(134);
    EXPECT_GT(whitePixels(*slope, 0, 18), 0); // highlights, drawn opaque
    EXPECT_EQ(whitePixels(*influence, 0, 18), 0);
    EXPECT_EQ(whitePixels(*influence, 18, 19), 30); // the whole bottom row lets the track show
    EXPECT_EQ(whitePixels(*floor, 0, 19), 0);
}

TEST(Artwork, ReadoutBoxesAreLightAndThePressedButtonAndTheLitLightBrighter) {
    const BitmapRef background = committed(128);
    for (int top : {69, 121, 173}) {
        SCOPED_TRACE(top);
        EXPECT_GT(meanBrightness(*background, 315, top, 370, top + 10), 200.0);
        EXPECT_LT(meanBrightness(*background, 300, top, 312, top + 10), 80.0); // on a dark panel
    }
    const BitmapRef button = committed(135);
    EXPECT_GT(meanBrightness(*button, 0, 35, 119, 70), meanBrightness(*button, 0, 0, 119, 35) + 10.0);
    const BitmapRef light = committed(136);
    EXPECT_GT(meanBrightness(*light, 4, 19, 11, 26), meanBrightness(*light, 4, 4, 11, 11) + 60.0);
}

} // namespace
} // namespace keyhold
