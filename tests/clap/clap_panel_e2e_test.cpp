// The panel of Keyhold.clap end to end on a private X server: keyhold-clap-gui-host embeds it through the
// gui extension, xdotool moves the real pointer through XTest, and the test reads what reached the host as
// parameter gestures and values, compares a screenshot with the off-screen rendering, and counts what 200
// create/destroy cycles leave behind.
#include "keyhold/version.h"
#include "panel_e2e.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace keyhold {
namespace {

using namespace e2e;
using xtest::eventually;

class ClapPanelEndToEnd : public PanelEndToEnd {
protected:
    ClapPanelEndToEnd()
        : PanelEndToEnd("keyhold-clap-e2e-", "the host failed or left a timer or descriptor registered") {}

    void startHost(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{KEYHOLD_CLAP_GUI_HOST, "--seconds", "120", "--log", log.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(KEYHOLD_CLAP_PATH);
        startEditorHost(argv, "the panel did not open");
    }

    // Runs the steps 50 ms apart and answers what the host received from the panel meanwhile.
    std::vector<std::string> perform(const std::vector<Step>& steps) {
        return editCalls(performSteps(steps, "params"));
    }

    std::vector<float> parameters() { return hostValues("params"); }
};

// The edits reach the host through flush while the plug-in is inactive, and through the blocks the host's
// audio thread processes while it is active.
class ClapPanelGestures : public ClapPanelEndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(ClapPanelGestures, ReachTheHostAsBeginValueEnd) {
    startHost(std::string(GetParam()) == "process" ? std::vector<std::string>{"--process"}
                                                   : std::vector<std::string>{});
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
        {"drag the floor",
         {moveTo(78, kFloorY), press(), moveTo(128, kFloorY), moveTo(178, kFloorY), release()},
         {"begin-edit 2", "automate 2 0.2", "automate 2 0.4", "automate 2 0.6", "end-edit 2"},
         {0.5f, 0.0f, 0.6f}},
        {"Ctrl+click: the reset is a gesture of its own, so that hosts record it",
         ctrlClickAt(100, kVelocityY),
         {"begin-edit 1", "automate 1 1", "end-edit 1"},
         {0.5f, 1.0f, 0.6f}},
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

INSTANTIATE_TEST_SUITE_P(Hosts, ClapPanelGestures, ::testing::Values("flush", "process"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(ClapPanelEndToEnd, TheWebLinkOpensThePage) {
    startHost();
    EXPECT_TRUE(sameCalls(perform({moveTo(kButtonX, kButtonY), press(), release()}), {}));
    EXPECT_TRUE(eventually([&] { return readLines(opened).size() >= 1; }));
    usleep(300'000);
    const std::vector<std::string> pages = readLines(opened);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], KEYHOLD_WEB_LINK);
}

TEST_F(ClapPanelEndToEnd, TheWindowShowsExactlyTheOffscreenRenderingOfItsState) {
    for (bool argb : {false, true}) {
        SCOPED_TRACE(argb ? "argb" : "plain");
        if (host > 0) {
            ASSERT_NO_FATAL_FAILURE(stopHost());
        }
        startHost(argb ? std::vector<std::string>{"--argb"} : std::vector<std::string>{});
        ASSERT_NO_FATAL_FAILURE(expectEditsShowAsRendering(KEYHOLD_RENDER_PANEL, "params"));
    }
}

TEST_F(ClapPanelEndToEnd, OpeningAndClosingTwoHundredTimesLeavesNothingBehind) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
    } const cases[] = {
        {"plain host window", {}},
        {"ARGB host window destroyed first", {"--argb", "--destroy-parent-first"}},
        {"the panel at 1.5x", {"--scale", "1.5"}},
        {"the panel at 2x", {"--scale", "2"}},
    };
    for (const auto& [what, options] : cases) {
        SCOPED_TRACE(what);
        std::vector<std::string> argv{KEYHOLD_CLAP_GUI_HOST, "--cycles", "200", "--stats", "--log",
                                      log.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(KEYHOLD_CLAP_PATH);
        ASSERT_EQ(runCycles(argv), 0) << "the host failed or left a timer or descriptor registered";
        ASSERT_NO_FATAL_FAILURE(expectNothingLeftBehind(cycleCounts(log), 200, what));
    }
}

} // namespace
} // namespace keyhold
