#include "toolkit/bitmap.h"
#include "toolkit/canvas.h"
#include "toolkit_fixtures.h"

#include <gtest/gtest.h>

namespace keyhold::toolkit {
namespace {

using testing::makeBmp;

std::uint32_t pattern(int x, int y) {
    return static_cast<std::uint32_t>((x * 40) << 16 | (y * 50) << 8 | (x + y));
}

TEST(Bitmap, DecodesBottomUpAndTopDownRowsWithPadding) {
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown);
        const auto file = makeBmp(5, 3, pattern, topDown); // 15 bytes a row, padded to 16
        BitmapRef bitmap = BitmapRef::adopt(CBitmap::create(file));
        ASSERT_EQ(bitmap->width(), 5);
        ASSERT_EQ(bitmap->height(), 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(bitmap->pixel(x, y), pattern(x, y)) << x << "," << y;
            }
        }
    }
}

TEST(Bitmap, WhatCannotBeDecodedIsEmptyAndDrawsNothing) {
    const auto good = makeBmp(4, 4, pattern);
    struct Case {
        const char* what;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
        std::size_t keep;
    } const table[] = {
        {"not a BMP", 0, {'X'}, good.size()},
        {"32 bits a pixel", 28, {32, 0}, good.size()},
        {"compressed", 30, {1, 0, 0, 0}, good.size()},
        {"no width", 18, {0, 0, 0, 0}, good.size()},
        {"no height", 22, {0, 0, 0, 0}, good.size()},
        {"too wide", 18, {0, 0, 0, 1}, good.size()},
        {"pixels past the end", 10, {0xF0, 0xFF, 0, 0}, good.size()},
        {"pixels inside the header", 10, {20, 0, 0, 0}, good.size()},
        {"rows cut short", 0, {'B'}, good.size() - 1},
        {"header cut short", 0, {'B'}, 30},
        {"empty", 0, {}, 0},
    };
    for (const Case& row : table) {
        SCOPED_TRACE(row.what);
        std::vector<std::uint8_t> file(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(row.keep));
        for (std::size_t i = 0; i < row.bytes.size() && row.at + i < file.size(); ++i) {
            file[row.at + i] = row.bytes[i];
        }
        BitmapRef bitmap = BitmapRef::adopt(CBitmap::create(file));
        EXPECT_EQ(bitmap->width(), 0);
        EXPECT_EQ(bitmap->height(), 0);
        Canvas canvas(4, 4);
        canvas.fill(canvas.bounds(), {1, 2, 3, 0});
        canvas.drawBitmap(bitmap.get(), canvas.bounds(), {0, 0}, BitmapMode::opaque);
        EXPECT_EQ(canvas.pixel(0, 0), 0x010203u);
    }
}

TEST(Bitmap, EachHolderKeepsItAliveUntilTheLastLetsGo) {
    CBitmap* bitmap = CBitmap::create(makeBmp(1, 1, pattern));
    {
        BitmapRef first(bitmap);
        BitmapRef copy = first;
        EXPECT_EQ(bitmap->referenceCount(), 3);
        bitmap->forget(); // the creator's reference
        EXPECT_EQ(bitmap->referenceCount(), 2);
        BitmapRef moved = std::move(copy);
        EXPECT_EQ(bitmap->referenceCount(), 2);
        first.reset();
        EXPECT_EQ(bitmap->referenceCount(), 1);
    } // the last holder deletes it; AddressSanitizer or valgrind would see a leak or a double free
}

TEST(Canvas, WhiteKeyedDrawingLeavesWhitePixelsAndClipsToBitmapAndCanvas) {
    // 3 x 2: the middle column is pure white, the rest near-white and dark.
    const auto file =
        makeBmp(3, 2, [](int x, int y) { return x == 1 ? 0xFFFFFFu : (y == 0 ? 0xFFFFFEu : 0x102030u); });
    BitmapRef bitmap = BitmapRef::adopt(CBitmap::create(file));
    Canvas canvas(4, 3);
    canvas.fill(canvas.bounds(), {9, 9, 9, 0});
    canvas.drawBitmap(bitmap.get(), {2, 1, 10, 10}, {0, 0}, BitmapMode::whiteTransparent);
    EXPECT_EQ(canvas.pixel(2, 1), 0xFFFFFEu);
    EXPECT_EQ(canvas.pixel(3, 1), 0x090909u); // pure white shows what was there
    EXPECT_EQ(canvas.pixel(2, 2), 0x102030u);
    EXPECT_EQ(canvas.pixel(1, 1), 0x090909u); // left of the area
    canvas.drawBitmap(bitmap.get(), {0, 0, 4, 3}, {1, 0}, BitmapMode::opaque);
    EXPECT_EQ(canvas.pixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(canvas.pixel(1, 1), 0x102030u);
    EXPECT_EQ(canvas.pixel(2, 0), 0x090909u); // past the bitmap's right edge
    EXPECT_EQ(canvas.pixel(0, 2), 0x090909u); // below it
}

TEST(Canvas, TextIsCentredAndClippedToItsArea) {
    Canvas canvas(40, 16);
    const CRect area{5, 3, 35, 13};
    canvas.drawText(kReadoutFont, area, "-0.0", {81, 78, 75, 0}, HoriAlign::center);
    CRect inked{100, 100, -1, -1};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (canvas.pixel(x, y) == 0x514E4Bu) {
                inked = {std::min(inked.left, x), std::min(inked.top, y), std::max(inked.right, x + 1),
                         std::max(inked.bottom, y + 1)};
            }
        }
    }
    // The digits stand on the baseline 3 + (10 - 11) / 2 + 9 = 12; the ink is centred within a pixel.
    EXPECT_EQ(inked.bottom, 12);
    EXPECT_EQ(inked.top, 12 - 7);
    EXPECT_LE(std::abs((inked.left - area.left) - (area.right - inked.right)), 2);
    Canvas narrow(40, 16);
    narrow.drawText(kReadoutFont, {10, 3, 14, 13}, "8888888888", {255, 0, 0, 0}, HoriAlign::center);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (x < 10 || x >= 14 || y < 3 || y >= 13) {
                ASSERT_EQ(narrow.pixel(x, y), 0u) << x << "," << y;
            }
        }
    }
}

} // namespace
} // namespace keyhold::toolkit
