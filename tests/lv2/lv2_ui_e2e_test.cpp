// The LV2 UI end to end on an X server, what only LV2 has: keyhold-lv2-ui-host's log says which ports the UI
// wrote, in their units, and the touch gestures around the writes; a host may hold the ports coarser than
// the UI writes them, or offer no touch at all, and its port values show as the off-screen panel renders the
// values they map to. What every format's host shares is in the panel end-to-end suite.
#include "lv2_panel_host.h"

#include "lv2/port_values.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace keyhold::lv2 {
namespace {

using namespace e2e;

// What the UI asked of the host: "write PORT VALUE" and "touch PORT 0|1".
struct Call {
    std::string kind;
    unsigned port;
    double value;
};

class Lv2UiEndToEnd : public PanelEndToEnd {
protected:
    Lv2UiEndToEnd() : PanelEndToEnd(lv2PanelHost()) {}

    // Runs the steps and answers the writes and touches they caused.
    std::vector<Call> perform(const std::vector<Step>& steps) {
        std::vector<Call> calls;
        for (const std::string& line : performSteps(steps)) {
            const auto w = words(line);
            if (w.size() == 3 && (w[0] == "write" || w[0] == "touch")) {
                calls.push_back(
                    {w[0], static_cast<unsigned>(std::stoul(w[1])), std::strtod(w[2].c_str(), nullptr)});
            } else if (!w.empty() && w[0] == "bad-write") {
                ADD_FAILURE() << line;
            }
        }
        return calls;
    }

    // The control ports' values as the host holds them now.
    std::vector<float> ports() { return hostValues(); }
};

::testing::AssertionResult sameCalls(const std::vector<Call>& got, const std::vector<Call>& want) {
    bool same = got.size() == want.size();
    for (std::size_t i = 0; same && i < got.size(); ++i) {
        same = got[i].kind == want[i].kind && got[i].port == want[i].port &&
               std::fabs(got[i].value - want[i].value) <= 1e-4 * std::max(1.0, std::fabs(want[i].value));
    }
    if (same) {
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "got {";
    for (const Call& call : got) {
        failure << " [" << call.kind << " " << call.port << " " << call.value << "]";
    }
    return failure << " }";
}

double floorDecibels(double floor) {
    return 60.0 * std::log10(floor);
}

TEST_F(Lv2UiEndToEnd, EditsWriteThePortsInTheirUnitsInsideTouchGestures) {
    startHost();
    EXPECT_TRUE(
        sameCalls(perform({moveTo(153, kSlopeY), press(), release()}),
                  {{"touch", kPortSlope, 1}, {"write", kPortSlope, 750.0}, {"touch", kPortSlope, 0}}));
    EXPECT_TRUE(sameCalls(perform({moveTo(290, kVelocityY), press(), release()}),
                          {{"touch", kPortVelocityInfluence, 1},
                           {"write", kPortVelocityInfluence, 1.0},
                           {"touch", kPortVelocityInfluence, 0}}));
    EXPECT_TRUE(sameCalls(
        perform({moveTo(78, kFloorY), press(), moveTo(128, kFloorY), moveTo(178, kFloorY), release()}),
        {{"touch", kPortFloor, 1},
         {"write", kPortFloor, floorDecibels(0.2)},
         {"write", kPortFloor, floorDecibels(0.4)},
         {"write", kPortFloor, floorDecibels(0.6)},
         {"touch", kPortFloor, 0}}));
    const std::vector<float> values = ports();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_FLOAT_EQ(values[0], 750.0f);
    EXPECT_FLOAT_EQ(values[1], 1.0f);
    EXPECT_NEAR(values[2], floorDecibels(0.6), 1e-4);
}

// Every edit the panel makes shows in its readout, and so does the host's answer: the window equals the
// off-screen rendering of what the host then holds. A host that keeps coarser values than the UI writes
// answers each write with a value of its own; for a held slider that answer shows once it is let go, so each
// pointer position is written once and the handle is not pulled back under the pointer.
TEST_F(Lv2UiEndToEnd, TheReadoutsFollowEveryEditAndTheHostsAnswer) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        unsigned port;
        std::size_t writes;
        float after[3];
    };
    const Case cases[] = {
        {"drag",
         {moveTo(103, kSlopeY), press(), moveTo(153, kSlopeY), moveTo(203, kSlopeY), release()},
         kPortSlope,
         3,
         {0.7f, 0.0f, 0.0f}},
        {"Shift drag",
         {moveTo(153, kFloorY), press(), keyDown("shift"), moveTo(253, kFloorY), release(), keyUp("shift")},
         kPortFloor,
         2,
         {0.7f, 0.0f, 0.54f}},
        {"Ctrl+click", ctrlClickAt(100, kVelocityY), kPortVelocityInfluence, 1, {0.7f, 1.0f, 0.54f}},
    };
    for (const bool round : {false, true}) {
        SCOPED_TRACE(round ? "a host that rounds" : "a host that keeps what is written");
        if (host > 0) {
            ASSERT_NO_FATAL_FAILURE(stopHost());
        }
        startHost(round ? std::vector<std::string>{"--round"} : std::vector<std::string>{});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const std::vector<Call> calls = perform(c.steps);
            EXPECT_EQ(
                std::count_if(calls.begin(), calls.end(),
                              [&](const Call& call) { return call.kind == "write" && call.port == c.port; }),
                static_cast<std::ptrdiff_t>(c.writes))
                << sameCalls(calls, {}).message();
            float shown[3];
            const std::vector<float> held = ports();
            ASSERT_EQ(held.size(), 3u);
            for (std::int32_t index = 0; index < kNumParams; ++index) {
                const float written = portValueForParameter(index, c.after[index]);
                EXPECT_NEAR(held[index], round ? std::round(written) : written, 1e-3) << index;
                shown[index] = round ? parameterForPortValue(index, held[index]) : c.after[index];
            }
            ASSERT_NO_FATAL_FAILURE(expectShowsRendering(KEYHOLD_RENDER_PANEL, window, shown, dir));
        }
    }
}

TEST_F(Lv2UiEndToEnd, WithoutTouchTheWritesStillArrive) {
    startHost({"--no-touch"});
    EXPECT_TRUE(
        sameCalls(perform({moveTo(153, kSlopeY), press(), release()}), {{"write", kPortSlope, 750.0}}));
}

// Port values from the host (as automation or a session would set them) show exactly as the off-screen
// panel renders the values they map to; values out of range show clamped.
struct ScreenshotCase {
    const char* name;
    float slope, velocity, floor;
};

void PrintTo(const ScreenshotCase& c, std::ostream* os) {
    *os << c.name;
}

class Lv2UiScreenshot : public Lv2UiEndToEnd, public ::testing::WithParamInterface<ScreenshotCase> {};

TEST_P(Lv2UiScreenshot, TheHostsPortValuesShowAsTheOffscreenPanel) {
    const ScreenshotCase& c = GetParam();
    startHost({"--set", std::to_string(kPortSlope) + "=" + std::to_string(c.slope), "--set",
               std::to_string(kPortVelocityInfluence) + "=" + std::to_string(c.velocity), "--set",
               std::to_string(kPortFloor) + "=" + std::to_string(c.floor)});
    usleep(300'000); // a few idles: the panel shows the host's values
    const float values[3] = {parameterForPortValue(kSlope, c.slope),
                             parameterForPortValue(kVelocityInfluence, c.velocity),
                             parameterForPortValue(kFloor, c.floor)};
    ASSERT_NO_FATAL_FAILURE(expectShowsRendering(KEYHOLD_RENDER_PANEL, window, values, dir));
}

INSTANTIATE_TEST_SUITE_P(PortValues, Lv2UiScreenshot,
                         ::testing::Values(ScreenshotCase{"Middle", 750.0f, 0.25f, -18.0f},
                                           ScreenshotCase{"OutOfRange", 5000.0f, -1.0f, -300.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace keyhold::lv2
