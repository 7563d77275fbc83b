// A reference-counted picture decoded from the bytes of a 24-bit BMP file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace keyhold::toolkit {

class CBitmap {
public:
    // Decodes an uncompressed 24-bit BMP; anything else leaves the bitmap 0 x 0, drawing nothing.
    // The new bitmap holds one reference, the caller's.
    static CBitmap* create(std::span<const std::uint8_t> bmpFile) { return new CBitmap(bmpFile); }

    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    void remember() { ++references; }
    // Drops one reference; the last one deletes the bitmap.
    void forget();
    int referenceCount() const { return references; }

    int width() const { return pixelWidth; }
    int height() const { return pixelHeight; }
    // 0x00RRGGBB, rows from the top.
    std::uint32_t pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y) * pixelWidth + x]; }
    const std::uint32_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * pixelWidth; }

private:
    explicit CBitmap(std::span<const std::uint8_t> bmpFile);
    ~CBitmap() = default;

    int references = 1;
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::vector<std::uint32_t> pixels;
};

// One holder's reference to a bitmap: takes its own on copy, drops it when it goes.
class BitmapRef {
public:
    BitmapRef() = default;
    // Takes a new reference to `bitmap` (which may be null).
    explicit BitmapRef(CBitmap* bitmap) : held(bitmap) {
        if (held != nullptr) {
            held->remember();
        }
    }
    // Takes over the reference the caller holds, e.g. from CBitmap::create.
    static BitmapRef adopt(CBitmap* bitmap) {
        BitmapRef ref;
        ref.held = bitmap;
        return ref;
    }
    BitmapRef(const BitmapRef& other) : BitmapRef(other.held) {}
    BitmapRef(BitmapRef&& other) noexcept : held(std::exchange(other.held, nullptr)) {}
    BitmapRef& operator=(BitmapRef other) noexcept {
        std::swap(held, other.held);
        return *this;
    }
    ~BitmapRef() { reset(); }

    void reset() {
        if (held != nullptr) {
            std::exchange(held, nullptr)->forget();
        }
    }
    CBitmap* get() const { return held; }
    CBitmap* operator->() const { return held; }
    CBitmap& operator*() const { return *held; }
    explicit operator bool() const { return held != nullptr; }

private:
    CBitmap* held = nullptr;
};

} // namespace keyhold::toolkit
