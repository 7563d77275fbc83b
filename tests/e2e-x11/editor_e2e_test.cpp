// End to end on an X server: keyhold-test-host opens the editor, xdotool moves the real pointer and keys
// through XTest (never --window for presses or keys: synthetic events leave the server's button and
// modifier state alone), and the test reads the host's callback log, counts the pages a stand-in browser
// was asked to open, and compares a screenshot of the window with the off-screen rendering.
#include "keyhold/version.h"
#include "panel_e2e.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace keyhold {
namespace {

using namespace e2e;
using xtest::eventually;

// A point beside the web-link button.
constexpr int kOffButtonX = 200;

class EditorEndToEnd : public PanelEndToEnd {
protected:
    EditorEndToEnd() : PanelEndToEnd("keyhold-e2e-", "the test host failed") {}

    // Starts the test host and waits for the editor's window.
    void startHost(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{KEYHOLD_TEST_HOST, "--seconds", "120", "--log", log.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(KEYHOLD_PLUGIN_PATH);
        startEditorHost(argv, "the editor did not open");
    }

    // Runs the steps, lets the editor settle and answers the host calls they caused (idle left out) and
    // how many idle calls came with them.
    std::vector<std::string> perform(const std::vector<Step>& steps, int* idles = nullptr) {
        return editCalls(performSteps(steps, "params"), idles);
    }

    // The effect's parameters, as the host reads them now.
    std::vector<float> parameters() { return hostValues("params"); }
};

TEST_F(EditorEndToEnd, ClicksAndCtrlClicksSetTheValuesAndTellTheHost) {
    startHost();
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
        {"click the floor at its zero end: no change, no automation",
         clickAt(28, kFloorY),
         {"begin-edit 2", "end-edit 2"},
         {0.5f, 0.0f, 0.0f}},
        {"click beyond the velocity slider's full end",
         clickAt(290, kVelocityY),
         {"begin-edit 1", "automate 1 1", "end-edit 1"},
         {0.5f, 1.0f, 0.0f}},
        {"Ctrl+click returns the slope to 3 ms",
         ctrlClickAt(200, kSlopeY),
         {"automate 0 0.0316227786"},
         {0.0316227786f, 1.0f, 0.0f}},
        {"Ctrl+click on a default sends nothing", ctrlClickAt(200, kSlopeY), {}, {0.0316227786f, 1.0f, 0.0f}},
        {"click the velocity slider's left end",
         clickAt(20, kVelocityY),
         {"begin-edit 1", "automate 1 0", "end-edit 1"},
         {0.0316227786f, 0.0f, 0.0f}},
        {"Ctrl+click sets velocity influence to 100 %",
         ctrlClickAt(100, kVelocityY),
         {"automate 1 1"},
         {0.0316227786f, 1.0f, 0.0f}},
        {"Ctrl+click the floor at its default", ctrlClickAt(100, kFloorY), {}, {0.0316227786f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(sameCalls(perform(c.steps), c.calls));
        const std::vector<float> values = parameters();
        ASSERT_EQ(values.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(values[i], c.after[i]) << "parameter " << i;
        }
    }
}

TEST_F(EditorEndToEnd, DragsFollowThePointerAndShiftMakesThemTenTimesFiner) {
    startHost();
    int idles = 0;
    EXPECT_TRUE(sameCalls(
        perform({moveTo(78, kFloorY), press(), moveTo(128, kFloorY), moveTo(178, kFloorY), release()},
                &idles),
        {"begin-edit 2", "automate 2 0.2", "automate 2 0.4", "automate 2 0.6", "end-edit 2"}));
    EXPECT_GT(idles, 3) << "the host gets its idle while the slider is held";

    // Shift going down while held: the move from there is a tenth.
    EXPECT_TRUE(sameCalls(perform({moveTo(153, kSlopeY), press(), keyDown("shift"), moveTo(253, kSlopeY),
                                   release(), keyUp("shift")}),
                          {"begin-edit 0", "automate 0 0.5", "automate 0 0.54", "end-edit 0"}));

    // Shift down from the press: a tenth of the way to the pointer at once, then 100 pixels give 0.04.
    EXPECT_TRUE(sameCalls(perform({keyDown("shift"), moveTo(203, kSlopeY), press(), moveTo(303, kSlopeY),
                                   release(), keyUp("shift")}),
                          {"begin-edit 0", "automate 0 0.556", "automate 0 0.596", "end-edit 0"}));
    EXPECT_FLOAT_EQ(parameters().at(0), 0.596f);
}

TEST_F(EditorEndToEnd, TheWebLinkOpensThePageOncePerPressOnTheButton) {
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
        EXPECT_TRUE(sameCalls(perform(c.steps), {})) << "the button automates nothing";
        total += c.pages;
        EXPECT_TRUE(eventually([&] { return pagesOpened() >= total; }));
        usleep(500'000); // and no more arrive
        EXPECT_EQ(pagesOpened(), total);
    }
    for (const std::string& page : readLines(opened)) {
        EXPECT_EQ(page, KEYHOLD_WEB_LINK);
    }
}

class EditorScreenshot : public EditorEndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(EditorScreenshot, TheWindowShowsExactlyTheOffscreenRenderingOfItsState) {
    std::vector<std::string> options;
    if (std::string(GetParam()) == "argb") {
        options.push_back("--argb");
    }
    startHost(options);
    expectEditsShowAsRendering(KEYHOLD_RENDER_PANEL, "params");
}

INSTANTIATE_TEST_SUITE_P(Parents, EditorScreenshot, ::testing::Values("plain", "argb"));

TEST_F(EditorEndToEnd, OpeningAndClosingTwoHundredTimesLeavesNothingBehind) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
    } const cases[] = {
        {"plain host window", {}},
        {"ARGB host window destroyed before each close", {"--argb", "--destroy-parent-first"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv{KEYHOLD_TEST_HOST, "--cycles", "200", "--stats", "--log", log.string()};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(KEYHOLD_PLUGIN_PATH);
        ASSERT_EQ(runCycles(argv), 0);
        ASSERT_NO_FATAL_FAILURE(expectNothingLeftBehind(cycleCounts(log), 200, c.what));
    }
}

} // namespace
} // namespace keyhold
