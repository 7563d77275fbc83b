// Small pictures and a scripted window for the toolkit's tests.
#pragma once

#include "toolkit/bitmap.h"
#include "toolkit/frame.h"
#include "toolkit/window_backend.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace keyhold::toolkit::testing {

// A 24-bit BMP file whose pixel (x, y) is colour(x, y), stored bottom-up as usual or top-down.
inline std::vector<std::uint8_t>
makeBmp(int width, int height, const std::function<std::uint32_t(int, int)>& colour, bool topDown = false) {
    const int stride = (width * 3 + 3) & ~3;
    const int dataSize = stride * height;
    std::vector<std::uint8_t> file(54 + static_cast<std::size_t>(dataSize), 0);
    auto put = [&file](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<std::uint32_t>(file.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(topDown ? -height : height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, static_cast<std::uint32_t>(dataSize), 4);
    for (int y = 0; y < height; ++y) {
        const int fileRow = topDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = colour(x, y);
            const std::size_t at = 54 + static_cast<std::size_t>(fileRow * stride + x * 3);
            file[at] = static_cast<std::uint8_t>(c);
            file[at + 1] = static_cast<std::uint8_t>(c >> 8);
            file[at + 2] = static_cast<std::uint8_t>(c >> 16);
        }
    }
    return file;
}

inline BitmapRef solidBitmap(int width, int height, std::uint32_t colour) {
    return BitmapRef::adopt(CBitmap::create(makeBmp(width, height, [colour](int, int) { return colour; })));
}

// A window that plays back a script of pointer states and records what was shown.
class ScriptedBackend : public WindowBackend {
public:
    struct Log {
        std::deque<PointerState> script;
        std::vector<CRect> presented;
        int polls = 0;
    };
    explicit ScriptedBackend(Log& log) : log(log) {}

    bool create(void*, const CRect&) override { return true; }
    void destroy() override {}
    void present(const Canvas&, const CRect& area) override { log.presented.push_back(area); }
    void dispatchEvents(WindowEventSink&) override {}
    // When the script runs out the button is up where the pointer last was.
    PointerState currentPointer() override {
        ++log.polls;
        if (log.script.empty()) {
            return {last.where, 0};
        }
        last = log.script.front();
        log.script.pop_front();
        return last;
    }

private:
    Log& log;
    PointerState last;
};

} // namespace keyhold::toolkit::testing
