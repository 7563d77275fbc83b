// The panel end to end on an X server, in every format's window host: the host opens the panel, xdotool
// moves the real pointer and keys through XTest (never --window for presses or keys: synthetic events leave
// the server's button and modifier state alone), and the test reads what the host's log says it was told,
// counts the pages a stand-in browser was asked to open, compares a screenshot of the window with the
// off-screen rendering, and counts what 200 open/close cycles leave behind.
#include "keyhold/version.h"
#include "panel_e2e.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

namespace keyhold {
namespace {

using namespace e2e;
using xtest::eventually;

// A point beside the web-link button.
constexpr int kOffButtonX = 200;

std::string hostName(const ::testing::TestParamInfo<const PanelHost*>& info) {
    return info.param->name();
}

class PanelWindow : public PanelEndToEnd, public ::testing::WithParamInterface<const PanelHost*> {
protected:
    PanelWindow() : PanelEndToEnd(*GetParam()) {}
};

// A host in one of the ways it can host the panel (CLAP's: with the plug-in inactive, its edits come through
// flush; active, through the blocks the host's audio thread processes).
struct GestureRun {
    const PanelHost* host;
    PanelHost::Variant variant;
};

void PrintTo(const GestureRun& run, std::ostream* out) {
    *out << run.host->name() << run.variant.name;
}

std::vector<GestureRun> gestureRuns() {
    std::vector<GestureRun> runs;
    for (const PanelHost* host : panelHosts()) {
        for (const PanelHost::Variant& variant : host->gestureVariants()) {
            runs.push_back({host, variant});
        }
    }
    return runs;
}

class PanelGestures : public PanelEndToEnd, public ::testing::WithParamInterface<GestureRun> {
protected:
    PanelGestures() : PanelEndToEnd(*GetParam().host) {}
};

TEST_P(PanelGestures, ClicksAndCtrlClicksSetTheValuesAndTellTheHost) {
    startHost(GetParam().variant.options);
    // A reset is one value; where hosts record automation only inside gestures, in a gesture of its own.
    const auto reset = [&](int index, const char* value) {
        const std::string i = std::to_string(index);
        const std::string automate = "automate " + i + " " + value;
        return format.resetIsGesture()
                   ? std::vector<std::string>{"begin-edit " + i, automate, "end-edit " + i}
                   : std::vector<std::string>{automate};
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> calls;
        std::vector<float> after;
    } const cases[] = {
        {"click in the slope's middle",
         clickAt(153, kSlopeY),
         {"begin-edit 0", "automate 0 0.5", "end-edit 0"},
         {0.5f, 0.0f, 0.0f}},
        {"click the floor at its zero end: a gesture without a value",
         clickAt(28, kFloorY),
         {"begin-edit 2", "end-edit 2"},
         {0.5f, 0.0f, 0.0f}},
        {"click beyond the velocity slider's full end",
         clickAt(290, kVelocityY),
         {"begin-edit 1", "automate 1 1", "end-edit 1"},
         {0.5f, 1.0f, 0.0f}},
        {"Ctrl+click returns the slope to 3 ms",
         ctrlClickAt(200, kSlopeY),
         reset(0, "0.0316227786"),
         {0.0316227786f, 1.0f, 0.0f}},
        {"Ctrl+click on a default sends nothing", ctrlClickAt(200, kSlopeY), {}, {0.0316227786f, 1.0f, 0.0f}},
        {"click the velocity slider's left end",
         clickAt(20, kVelocityY),
         {"begin-edit 1", "automate 1 0", "end-edit 1"},
         {0.0316227786f, 0.0f, 0.0f}},
        {"Ctrl+click sets velocity influence to 100 %",
         ctrlClickAt(100, kVelocityY),
         reset(1, "1"),
         {0.0316227786f, 1.0f, 0.0f}},
        {"Ctrl+click the floor at its default", ctrlClickAt(100, kFloorY), {}, {0.0316227786f, 1.0f, 0.0f}},
        {"a drag along the floor",
         {moveTo(78, kFloorY), press(), moveTo(128, kFloorY), moveTo(178, kFloorY), release()},
         {"begin-edit 2", "automate 2 0.2", "automate 2 0.4", "automate 2 0.6", "end-edit 2"},
         {0.0316227786f, 1.0f, 0.6f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = perform(c.steps);
        EXPECT_TRUE(sameCalls(outcome.calls, c.calls));
        expectParameters(outcome.parameters, c.after);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PanelGestures, ::testing::ValuesIn(gestureRuns()),
                         [](const ::testing::TestParamInfo<GestureRun>& info) {
                             return std::string(info.param.host->name()) + info.param.variant.name;
                         });

TEST_P(PanelWindow, DragsFollowThePointerAndShiftMakesThemTenTimesFiner) {
    startHost();
    const Outcome drag =
        perform({moveTo(78, kFloorY), press(), moveTo(128, kFloorY), moveTo(178, kFloorY), release()});
    EXPECT_TRUE(sameCalls(
        drag.calls, {"begin-edit 2", "automate 2 0.2", "automate 2 0.4", "automate 2 0.6", "end-edit 2"}));
    if (format.logsIdle()) {
        EXPECT_GT(drag.idles, 3) << "the host gets its idle while the slider is held";
    }

    // Shift going down while held: the move from there is a tenth.
    EXPECT_TRUE(sameCalls(perform({moveTo(153, kSlopeY), press(), keyDown("shift"), moveTo(253, kSlopeY),
                                   release(), keyUp("shift")})
                              .calls,
                          {"begin-edit 0", "automate 0 0.5", "automate 0 0.54", "end-edit 0"}));

    // Shift down from the press: a tenth of the way to the pointer at once, then 100 pixels give 0.04.
    const Outcome fine = perform(
        {keyDown("shift"), moveTo(203, kSlopeY), press(), moveTo(303, kSlopeY), release(), keyUp("shift")});
    EXPECT_TRUE(
        sameCalls(fine.calls, {"begin-edit 0", "automate 0 0.556", "automate 0 0.596", "end-edit 0"}));
    expectParameters(fine.parameters, {0.596f, 0.0f, 0.6f});
}

TEST_P(PanelWindow, TheWebLinkOpensThePageOncePerPressOnTheButton) {
    startHost();
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::size_t pages;
    } const cases[] = {
        {"press and release on the button", {moveTo(kButtonX, kButtonY), press(), release()}, 1},
        {"slide off and back on while held",
         {moveTo(kButtonX, kButtonY), press(), moveTo(kOffButtonX, kButtonY), moveTo(kButtonX, kButtonY),
          release()},
         2},
        {"release off the button",
         {moveTo(kButtonX, kButtonY), press(), moveTo(kOffButtonX, kButtonY), release()},
         1},
    };
    std::size_t total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(sameCalls(perform(c.steps).calls, {})) << "the button automates nothing";
        total += c.pages;
        EXPECT_TRUE(eventually([&] { return pagesOpened() >= total; }));
        usleep(500'000); // and no more arrive
        EXPECT_EQ(pagesOpened(), total);
    }
    for (const std::string& page : readLines(opened)) {
        EXPECT_EQ(page, KEYHOLD_WEB_LINK);
    }
}

TEST_P(PanelWindow, OpeningAndClosingTwoHundredTimesLeavesNothingBehind) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool scaled;
    } const cases[] = {
        {"plain host window", {}, false},
        {"ARGB host window destroyed before each close", {"--argb", "--destroy-parent-first"}, false},
        {"the panel at 1.5x", {"--scale", "1.5"}, true},
        {"the panel at 2x", {"--scale", "2"}, true},
    };
    for (const Case& c : cases) {
        if (c.scaled && !format.scales()) {
            continue;
        }
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(expectCyclesLeaveNothingBehind(200, c.options, c.what));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PanelWindow, ::testing::ValuesIn(panelHosts()), hostName);

class PanelScreenshot : public PanelEndToEnd,
                        public ::testing::WithParamInterface<std::tuple<const PanelHost*, std::string>> {
protected:
    PanelScreenshot() : PanelEndToEnd(*std::get<0>(GetParam())) {}
};

TEST_P(PanelScreenshot, TheWindowShowsExactlyTheOffscreenRenderingOfItsState) {
    startHost(std::get<1>(GetParam()) == "argb" ? std::vector<std::string>{"--argb"}
                                                : std::vector<std::string>{});
    expectEditsShowAsRendering(KEYHOLD_RENDER_PANEL);
}

INSTANTIATE_TEST_SUITE_P(Formats, PanelScreenshot,
                         ::testing::Combine(::testing::ValuesIn(panelHosts()),
                                            ::testing::Values(std::string("plain"), std::string("argb"))),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)->name()) + "_" +
                                    std::get<1>(info.param);
                         });

} // namespace
} // namespace keyhold
