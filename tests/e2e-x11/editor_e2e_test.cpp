// End to end on an X server: keyhold-test-host opens the editor, xdotool moves the real pointer and keys
// through XTest (never --window for presses or keys: synthetic events leave the server's button and
// modifier state alone), and the test reads the host's callback log, counts the pages a stand-in browser
// was asked to open, and compares a screenshot of the window with the off-screen rendering.
#include "x_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace keyhold {
namespace {

namespace fs = std::filesystem;
using xtest::eventually;

// Rows of the three sliders and a point on the web-link button, in window pixels.
constexpr int kSlopeY = 75;
constexpr int kVelocityY = 127;
constexpr int kFloorY = 179;
constexpr int kButtonX = 320;
constexpr int kButtonY = 215;
constexpr int kOffButtonX = 200;

std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string word; in >> word;) {
        result.push_back(word);
    }
    return result;
}

// One xdotool step; steps run 50 ms apart.
using Step = std::vector<std::string>;

class EditorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running());
        dir = fs::temp_directory_path() / ("keyhold-e2e-" + std::to_string(getpid()));
        fs::create_directories(dir);
        log = dir / "host.log";
        opened = dir / "opened.txt";
        const fs::path browser = dir / "browser.sh";
        std::ofstream(browser) << "#!/bin/sh\necho \"$1\" >> " << opened << "\n";
        fs::permissions(browser, fs::perms::owner_all);
        setenv("BROWSER", browser.c_str(), 1);
    }
    void TearDown() override {
        if (host > 0) {
            kill(host, SIGTERM);
            EXPECT_EQ(xtest::waitProcess(host), 0) << "the test host failed";
        }
        fs::remove_all(dir);
    }

    // Starts the test host and waits for the editor's window.
    void startHost(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{KEYHOLD_TEST_HOST, "--seconds", "120", "--log", log.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(KEYHOLD_PLUGIN_PATH);
        host = xtest::startProcess(argv);
        ASSERT_GT(host, 0);
        ASSERT_TRUE(eventually([&] {
            for (const std::string& line : readLines(log)) {
                const auto w = words(line);
                if (w.size() == 4 && w[0] == "editor-open" && w[1] == "1") {
                    window = w[3];
                }
            }
            return !window.empty();
        })) << "the editor did not open";
    }

    Step moveTo(int x, int y) const {
        return {"mousemove", "--window", window, std::to_string(x), std::to_string(y)};
    }
    static Step press() { return {"mousedown", "1"}; }
    static Step release() { return {"mouseup", "1"}; }
    static Step keyDown(const char* key) { return {"keydown", key}; }
    static Step keyUp(const char* key) { return {"keyup", key}; }
    std::vector<Step> clickAt(int x, int y) const { return {moveTo(x, y), press(), release()}; }
    std::vector<Step> ctrlClickAt(int x, int y) const {
        return {keyDown("ctrl"), moveTo(x, y), press(), release(), keyUp("ctrl")};
    }

    // Runs the steps, lets the editor settle and answers the host calls they caused (idle left out) and
    // how many idle calls came with them.
    std::vector<std::string> perform(const std::vector<Step>& steps, int* idles = nullptr) {
        const std::size_t before = readLines(log).size();
        std::vector<std::string> argv{"xdotool"};
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (i > 0) {
                argv.insert(argv.end(), {"sleep", "0.05"});
            }
            argv.insert(argv.end(), steps[i].begin(), steps[i].end());
        }
        EXPECT_EQ(xtest::runProcess(argv), 0);
        parameters(); // the host has idled since
        const std::vector<std::string> lines = readLines(log);
        std::vector<std::string> calls;
        int idleCount = 0;
        for (std::size_t i = before; i < lines.size(); ++i) {
            const auto w = words(lines[i]);
            const std::string kind = w.empty() ? std::string() : w[0];
            if (kind == "idle") {
                ++idleCount;
            } else if (kind == "automate" || kind == "begin-edit" || kind == "end-edit") {
                calls.push_back(lines[i]);
            }
        }
        if (idles != nullptr) {
            *idles = idleCount;
        }
        return calls;
    }

    // The effect's parameters, as the host reads them now.
    std::vector<float> parameters() {
        usleep(150'000); // the editor takes the last events at its next idle
        const std::size_t before = readLines(log).size();
        kill(host, SIGUSR1);
        std::vector<float> values;
        EXPECT_TRUE(eventually([&] {
            const std::vector<std::string> lines = readLines(log);
            for (std::size_t i = before; i < lines.size(); ++i) {
                const auto w = words(lines[i]);
                if (w.size() == 4 && w[0] == "params") {
                    values = {std::strtof(w[1].c_str(), nullptr), std::strtof(w[2].c_str(), nullptr),
                              std::strtof(w[3].c_str(), nullptr)};
                    return true;
                }
            }
            return false;
        }));
        return values;
    }

    std::size_t pagesOpened() const { return readLines(opened).size(); }

    xtest::XvfbServer server;
    fs::path dir;
    fs::path log;
    fs::path opened;
    pid_t host = -1;
    std::string window;
};

// A host call as logged; automate values compared to within a float's rounding.
::testing::AssertionResult sameCalls(const std::vector<std::string>& got,
                                     const std::vector<std::string>& want) {
    bool same = got.size() == want.size();
    for (std::size_t i = 0; same && i < got.size(); ++i) {
        const auto g = words(got[i]);
        const auto w = words(want[i]);
        same = g.size() == w.size() && g[0] == w[0] && g[1] == w[1] &&
               (g.size() < 3 ||
                std::fabs(std::strtod(g[2].c_str(), nullptr) - std::strtod(w[2].c_str(), nullptr)) < 1e-6);
    }
    if (same) {
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "got {";
    for (const auto& call : got) {
        failure << " [" << call << "]";
    }
    return failure << " }";
}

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
    perform({moveTo(203, kSlopeY), press(), release(), moveTo(100, kVelocityY), press(), release(),
             moveTo(250, kFloorY), press(), moveTo(240, kFloorY), release()});
    const std::vector<float> values = parameters();
    ASSERT_EQ(values.size(), 3u);

    const fs::path shot = dir / "shot.png";
    const fs::path rendered = dir / "rendered.png";
    ASSERT_EQ(xtest::runProcess({"import", "-window", window, shot.string()}), 0);
    char text[3][32];
    for (int i = 0; i < 3; ++i) {
        std::snprintf(text[i], sizeof text[i], "%.9g", static_cast<double>(values[i]));
    }
    ASSERT_EQ(xtest::runProcess({KEYHOLD_RENDER_PANEL, rendered.string(), text[0], text[1], text[2]}), 0);
    const fs::path difference = dir / "difference.txt";
    const std::string command = "compare -metric AE '" + shot.string() + "' '" + rendered.string() +
                                "' null: 2>'" + difference.string() + "'";
    std::system(command.c_str());
    const std::vector<std::string> result = readLines(difference);
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result[0], "0") << "pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Parents, EditorScreenshot, ::testing::Values("plain", "argb"));

struct CycleCounts {
    long rssKb = 0;
    long fds = 0;
    long windows = 0;
    long clients = 0;
    long resources = 0;
};

std::vector<CycleCounts> cycleCounts(const fs::path& log) {
    std::vector<CycleCounts> counts;
    for (const std::string& line : readLines(log)) {
        const auto w = words(line);
        if (w.size() == 12 && w[0] == "cycle") {
            counts.push_back({std::atol(w[3].c_str()), std::atol(w[5].c_str()), std::atol(w[7].c_str()),
                              std::atol(w[9].c_str()), std::atol(w[11].c_str())});
        }
    }
    return counts;
}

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
        ASSERT_EQ(xtest::runProcess(argv), 0);
        const std::vector<CycleCounts> counts = cycleCounts(log);
        ASSERT_EQ(counts.size(), 200u);
        // After a few cycles to warm up, every count stays where it was. The X server tears a closed
        // connection down on its own time, so one reading may still see the last editor's: a leak shows in
        // every reading of the last ten cycles, a straggler in one.
        const CycleCounts& early = counts[9];
        const CycleCounts& last = counts.back();
        const auto fewestInLastTen = [&](long CycleCounts::*count) {
            long fewest = counts.back().*count;
            for (std::size_t i = counts.size() - 10; i < counts.size(); ++i) {
                fewest = std::min(fewest, counts[i].*count);
            }
            return fewest;
        };
        EXPECT_EQ(last.fds, early.fds);
        EXPECT_LE(fewestInLastTen(&CycleCounts::windows), early.windows);
        EXPECT_LE(fewestInLastTen(&CycleCounts::clients), early.clients);
        EXPECT_LE(fewestInLastTen(&CycleCounts::resources), early.resources);
        EXPECT_LE(last.rssKb - early.rssKb, 256) << "resident memory grew from " << early.rssKb << " kB";
        std::printf("%s: cycle 10 %ld kB, cycle 200 %ld kB resident; %ld X resources\n", c.what, early.rssKb,
                    last.rssKb, last.resources);
    }
}

} // namespace
} // namespace keyhold
