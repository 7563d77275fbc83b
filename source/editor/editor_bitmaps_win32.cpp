// Windows: the bitmaps are BITMAP resources of the library, found by number through the module handle that
// the library's load notification stored. Where no DllMain ran (a test program linking the effect) the handle
// is null, which names the program's own resources.
#include "editor/editor_bitmaps.h"
#include "toolkit/module_handle.h"

#include <windows.h>

#include <array>
#include <cstring>
#include <vector>

namespace keyhold {

namespace {

constexpr int kFirstBitmap = kBackgroundBitmap;
constexpr int kBitmapsPerScale = kGateLightBitmap - kBackgroundBitmap + 1;
constexpr int kBitmapCount = kBitmapsPerScale * kNumPanelScales;
constexpr std::size_t kFileHeaderSize = 14;

void putLittle(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A BITMAP resource is a BMP file without its file header; this puts one back in front, with the pixels'
// offset after the info header and any colour table or masks.
std::vector<std::uint8_t> readBitmapResource(int id) {
    auto* module = static_cast<HMODULE>(toolkit::moduleHandle());
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2)); // RT_BITMAP
    if (found == nullptr) {
        return {};
    }
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const auto* dib = static_cast<const std::uint8_t*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (dib == nullptr || size < sizeof(BITMAPINFOHEADER)) {
        return {};
    }
    BITMAPINFOHEADER info;
    std::memcpy(&info, dib, sizeof info);
    if (info.biSize < sizeof(BITMAPINFOHEADER) || info.biSize > size) {
        return {};
    }
    std::uint32_t tableSize = info.biClrUsed != 0    ? info.biClrUsed * 4
                              : info.biBitCount <= 8 ? (1u << info.biBitCount) * 4
                                                     : 0;
    if (info.biCompression == BI_BITFIELDS && info.biSize == sizeof(BITMAPINFOHEADER)) {
        tableSize += 12;
    }
    std::vector<std::uint8_t> file(kFileHeaderSize + size);
    file[0] = 'B';
    file[1] = 'M';
    putLittle(file, 2, static_cast<std::uint32_t>(file.size()));
    putLittle(file, 10, static_cast<std::uint32_t>(kFileHeaderSize) + info.biSize + tableSize);
    std::memcpy(file.data() + kFileHeaderSize, dib, size);
    return file;
}

} // namespace

std::span<const std::uint8_t> editorBitmapFile(int id) {
    const int scale = (id - kFirstBitmap) / kScaledBitmapStep;
    const int number = (id - kFirstBitmap) % kScaledBitmapStep;
    if (id < kFirstBitmap || scale >= kNumPanelScales || number >= kBitmapsPerScale) {
        return {};
    }
    // Read once, at the first request (the editor's constructor, after the library was loaded).
    static const auto files = [] {
        std::array<std::vector<std::uint8_t>, kBitmapCount> all;
        for (int i = 0; i < kBitmapCount; ++i) {
            all[static_cast<std::size_t>(i)] = readBitmapResource(
                kFirstBitmap + (i / kBitmapsPerScale) * kScaledBitmapStep + i % kBitmapsPerScale);
        }
        return all;
    }();
    return files[static_cast<std::size_t>(scale * kBitmapsPerScale + number)];
}

} // namespace keyhold
