#include "render/progress_bar.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace keyhold::render {
namespace {
// A render that is over within this time shows no bar at all.
constexpr auto kQuietTime = std::chrono::milliseconds(400);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;
} // namespace

ProgressBar::ProgressBar(std::int64_t totalFrames, bool enabled)
    : total(totalFrames), active(enabled && totalFrames > 0) {}

ProgressBar::~ProgressBar() {
    if (drawn) {
        std::fprintf(stderr, "\r%*s\r", kBarWidth + 20, "");
        std::fflush(stderr);
    }
}

bool ProgressBar::stderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void ProgressBar::update(std::int64_t framesDone) {
    if (!active) {
        return;
    }
    const auto now = Clock::now();
    if (now - start < kQuietTime || now - lastDraw < kRedrawInterval) {
        return;
    }
    const int percent = static_cast<int>(std::min<std::int64_t>(100, framesDone * 100 / total));
    if (percent == lastPercent) {
        return;
    }
    lastPercent = percent;
    lastDraw = now;
    const int filled = percent * kBarWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    std::fprintf(stderr, "\rrendering [%s] %3d%%", bar.c_str(), percent);
    std::fflush(stderr);
    drawn = true;
}

} // namespace keyhold::render
