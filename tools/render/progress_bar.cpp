#include "render/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace keyhold::render {
namespace {
// A render that is over within this time shows no bar at all.
constexpr auto kQuietTime = std::chrono::milliseconds(400);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;

int terminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}
} // namespace

std::string ProgressBar::line(int percent, int columns, double speed, double secondsLeft) {
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", percent);
    const std::string label = "rendering ";
    std::string tail;
    if (speed > 0.0) {
        // Rounded up, as a countdown is: "0:00 left" only at the end.
        const long left = std::lround(std::ceil(std::max(0.0, std::min(secondsLeft, 359999.0))));
        char text[64];
        if (left >= 3600) {
            std::snprintf(text, sizeof text, "  %.*fx real time, %ld:%02ld:%02ld left", speed < 10 ? 1 : 0,
                          speed, left / 3600, left / 60 % 60, left % 60);
        } else {
            std::snprintf(text, sizeof text, "  %.*fx real time, %ld:%02ld left", speed < 10 ? 1 : 0, speed,
                          left / 60, left % 60);
        }
        tail = text;
    }
    // "rendering [" + bar + "] " + "100%" + tail, and one column spare so that the cursor never wraps.
    int room = columns - 1 - static_cast<int>(label.size()) - 3 - 4;
    if (room - static_cast<int>(tail.size()) >= 10) {
        room -= static_cast<int>(tail.size());
    } else {
        tail.clear();
    }
    if (room < 10) {
        const std::string shortLine = number;
        return columns - 1 >= static_cast<int>(shortLine.size()) ? shortLine : "";
    }
    const int width = std::min(kBarWidth, room);
    const int filled = percent * width / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '.');
    return label + "[" + bar + "] " + number + tail;
}

ProgressBar::ProgressBar(std::int64_t totalFrames, std::uint32_t sampleRate, bool enabled)
    : total(totalFrames), rate(sampleRate), active(enabled && totalFrames > 0) {}

ProgressBar::~ProgressBar() {
    if (drawn) {
        std::fputs("\r\033[K", stderr);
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
    // Erase to the end of the line, so that a shorter line after a resize leaves nothing behind.
    const double elapsed = std::chrono::duration<double>(now - start).count();
    const double speed = rate > 0 && elapsed > 0 ? static_cast<double>(framesDone) / rate / elapsed : 0.0;
    const double left = framesDone > 0
                            ? elapsed * static_cast<double>(total - std::min(total, framesDone)) / framesDone
                            : 0.0;
    std::fprintf(stderr, "\r%s\033[K", line(percent, terminalColumns(), speed, left).c_str());
    std::fflush(stderr);
    drawn = true;
}

} // namespace keyhold::render
