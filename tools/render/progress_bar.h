// A progress bar on standard error, shown only when it is a terminal and the render takes a while.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace keyhold::render {

class ProgressBar {
public:
    // totalFrames may be 0 when unknown; then no bar is drawn. sampleRate gives the speed as a multiple of
    // real time.
    ProgressBar(std::int64_t totalFrames, std::uint32_t sampleRate, bool enabled);
    ~ProgressBar(); // clears the line if a bar was drawn

    void update(std::int64_t framesDone);
    static bool stderrIsTerminal();

    // The bar's text for a terminal this many columns wide: always shorter than the width, so that it never
    // wraps and "\r" redraws it in place. The speed (a multiple of real time) and the seconds left follow
    // the bar where they fit and when they are known (speed above 0).
    static std::string line(int percent, int columns, double speed = 0.0, double secondsLeft = 0.0);

private:
    using Clock = std::chrono::steady_clock;
    std::int64_t total;
    std::uint32_t rate;
    bool active;
    bool drawn = false;
    int lastPercent = -1;
    Clock::time_point start = Clock::now();
    Clock::time_point lastDraw{};
};

} // namespace keyhold::render
