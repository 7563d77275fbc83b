// The VST3 view end to end on an X server: keyhold-vst3-test-host attaches it to its window and idles it
// through its own run loop only; xdotool moves the real pointer through XTest (never --window for presses:
// synthetic events leave the server's button state alone). The test reads the host's log (the edits the
// view reported and the component's values after the host passed them on), counts the pages a stand-in
// browser was asked to open, and compares a screenshot with the off-screen rendering.
#include "keyhold/version.h"
#include "panel_e2e.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace keyhold {
namespace {

using namespace e2e;
using xtest::eventually;

class Vst3EditorEndToEnd : public PanelEndToEnd {
protected:
    Vst3EditorEndToEnd() : PanelEndToEnd("keyhold-vst3-e2e-", "the test host failed") {}

    // Removing the view gave back everything it registered with the run loop.
    void afterHostEnded() override {
        const std::vector<std::string> lines = readLines(log);
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), "editor-close registrations 0") != lines.end());
    }

    void startHost(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{KEYHOLD_VST3_TEST_HOST, "--seconds", "120", "--log", log.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(KEYHOLD_VST3_BUNDLE);
        ASSERT_NO_FATAL_FAILURE(startEditorHost(argv, "the view did not open"));
        const std::vector<std::string> lines = readLines(log);
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), "run-loop register-fd") != lines.end());
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), "run-loop register-timer 16") != lines.end());
    }

    // Runs the steps 50 ms apart and answers the edits the view reported meanwhile.
    std::vector<std::string> perform(const std::vector<Step>& steps) {
        return editCalls(performSteps(steps, "params"));
    }

    // The component's values, as the host reads them now.
    std::vector<float> parameters() { return hostValues("params"); }
};

TEST_F(Vst3EditorEndToEnd, GesturesReachTheHostAsBeginPerformEndAndTheComponentTakesThem) {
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
        {"click beyond the velocity slider's full end",
         clickAt(290, kVelocityY),
         {"begin-edit 1", "automate 1 1", "end-edit 1"},
         {0.5f, 1.0f, 0.0f}},
        {"Ctrl+click returns the slope to 3 ms, in a gesture of its own so that hosts record it",
         ctrlClickAt(200, kSlopeY),
         {"begin-edit 0", "automate 0 0.0316227786", "end-edit 0"},
         {0.0316227786f, 1.0f, 0.0f}},
        {"a drag along the floor",
         {moveTo(78, kFloorY), press(), moveTo(128, kFloorY), moveTo(178, kFloorY), release()},
         {"begin-edit 2", "automate 2 0.2", "automate 2 0.4", "automate 2 0.6", "end-edit 2"},
         {0.0316227786f, 1.0f, 0.6f}},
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

TEST_F(Vst3EditorEndToEnd, TheWebLinkOpensThePageOncePerPress) {
    startHost();
    EXPECT_TRUE(sameCalls(perform({moveTo(kButtonX, kButtonY), press(), release()}), {}));
    EXPECT_TRUE(eventually([&] { return readLines(opened).size() >= 1; }));
    usleep(500'000); // and no more arrive
    ASSERT_EQ(readLines(opened).size(), 1u);
    EXPECT_EQ(readLines(opened)[0], KEYHOLD_WEB_LINK);
}

class Vst3EditorScreenshot : public Vst3EditorEndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(Vst3EditorScreenshot, TheWindowShowsExactlyTheOffscreenRenderingOfItsState) {
    std::vector<std::string> options;
    if (std::string(GetParam()) == "argb") {
        options.push_back("--argb");
    }
    startHost(options);
    expectEditsShowAsRendering(KEYHOLD_RENDER_PANEL, "params");
}

INSTANTIATE_TEST_SUITE_P(Parents, Vst3EditorScreenshot, ::testing::Values("plain", "argb"));

TEST_F(Vst3EditorEndToEnd, OpeningAndClosingTwoHundredTimesLeavesNothingBehind) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
    } const cases[] = {
        {"plain host window", {}},
        {"ARGB host window destroyed before each removal", {"--argb", "--destroy-parent-first"}},
        {"the panel at 1.5x", {"--scale", "1.5"}},
        {"the panel at 2x", {"--scale", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv{
            KEYHOLD_VST3_TEST_HOST, "--cycles", "200", "--stats", "--log", log.string()};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(KEYHOLD_VST3_BUNDLE);
        ASSERT_EQ(runCycles(argv), 0);
        int cleanRemovals = 0;
        for (const std::string& line : readLines(log)) {
            cleanRemovals += line == "editor-close registrations 0" ? 1 : 0;
        }
        const std::vector<CycleCounts> counts = cycleCounts(log);
        ASSERT_EQ(counts.size(), 200u);
        EXPECT_EQ(cleanRemovals, 200) << "each removal unregisters from the run loop";
        ASSERT_NO_FATAL_FAILURE(expectNothingLeftBehind(counts, 200, c.what));
    }
}

} // namespace
} // namespace keyhold
