#include "toolkit/bitmap.h"

namespace keyhold::toolkit {
namespace {

std::uint32_t readLittle(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::int64_t kMaxSide = 16384;

} // namespace

void CBitmap::forget() {
    if (--references == 0) {
        delete this;
    }
}

CBitmap::CBitmap(std::span<const std::uint8_t> file) {
    if (file.size() < kFileHeaderSize + kInfoHeaderSize || file[0] != 'B' || file[1] != 'M') {
        return;
    }
    const std::uint32_t dataOffset = readLittle(file, 10, 4);
    const std::uint32_t headerSize = readLittle(file, 14, 4);
    const auto width = static_cast<std::int32_t>(readLittle(file, 18, 4));
    const auto signedHeight = static_cast<std::int32_t>(readLittle(file, 22, 4));
    const std::uint32_t planes = readLittle(file, 26, 2);
    const std::uint32_t bitsPerPixel = readLittle(file, 28, 2);
    const std::uint32_t compression = readLittle(file, 30, 4);
    if (headerSize < kInfoHeaderSize || planes != 1 || bitsPerPixel != 24 || compression != 0 || width <= 0 ||
        width > kMaxSide || signedHeight == 0 || signedHeight < -kMaxSide || signedHeight > kMaxSide) {
        return;
    }
    const bool bottomUp = signedHeight > 0;
    const int height = bottomUp ? signedHeight : -signedHeight;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    if (dataOffset < kFileHeaderSize + headerSize || dataOffset > file.size() ||
        (file.size() - dataOffset) / stride < static_cast<std::size_t>(height)) {
        return;
    }
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::size_t fileRow =
            bottomUp ? static_cast<std::size_t>(height - 1 - y) : static_cast<std::size_t>(y);
        const std::uint8_t* source = file.data() + dataOffset + fileRow * stride;
        std::uint32_t* target = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x, source += 3) {
            target[x] = (std::uint32_t{source[2]} << 16) | (std::uint32_t{source[1]} << 8) | source[0];
        }
    }
    pixelWidth = width;
    pixelHeight = height;
}

} // namespace keyhold::toolkit
