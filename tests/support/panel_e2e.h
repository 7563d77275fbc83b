// What the panel end-to-end suites share, whatever format hosts the panel: a private Xvfb, a scratch
// directory with the host's log and a stand-in browser that notes each page it is asked to open, the host
// process, xdotool steps through XTest, reading the values the host holds, the screenshot against the
// off-screen rendering and the counts left behind by open/close cycles. Each format's host of the panel is
// reached through a PanelHost, written beside that host, so that one suite drives them all.
#pragma once

#include "x_test_support.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace keyhold::e2e {

namespace fs = std::filesystem;

std::vector<std::string> readLines(const fs::path& file);
std::vector<std::string> words(const std::string& line);

// Rows of the panel's three sliders and a point on its web-link button, in window pixels.
constexpr int kSlopeY = 75;
constexpr int kVelocityY = 127;
constexpr int kFloorY = 179;
constexpr int kButtonX = 320;
constexpr int kButtonY = 215;

// One xdotool step; steps run 50 ms apart.
using Step = std::vector<std::string>;
inline Step press() {
    return {"mousedown", "1"};
}
inline Step release() {
    return {"mouseup", "1"};
}
inline Step keyDown(const char* key) {
    return {"keydown", key};
}
inline Step keyUp(const char* key) {
    return {"keyup", key};
}

// Runs the steps 50 ms apart in one xdotool.
int runSteps(const std::vector<Step>& steps);

// The gesture and value calls among the logged lines ("begin-edit P", "automate P V", "end-edit P"), and
// how many idle calls came with them.
std::vector<std::string> editCalls(const std::vector<std::string>& lines, int* idles = nullptr);

// Logged calls compared; automate values to within a float's rounding.
::testing::AssertionResult sameCalls(const std::vector<std::string>& got,
                                     const std::vector<std::string>& want);

// The window's screenshot against the rendering of the three values by `renderPanel` (keyhold-render-panel),
// pixel for pixel; the pictures go into `dir`.
void expectShowsRendering(const char* renderPanel, const std::string& window, const float (&values)[3],
                          const fs::path& dir);

// Runs a host's --cycles --stats run to its end and answers its exit status. The host's allocator keeps no
// per-thread cache of freed blocks, which it would count as in use: so its heap figure is exact.
int runCycles(const std::vector<std::string>& argv);

// What the host's --stats log says after each open/close cycle.
struct CycleCounts {
    long rssKb = 0;
    long fds = 0;
    long windows = 0;
    long clients = 0;
    long resources = 0;
    long heapBytes = 0;
};
std::vector<CycleCounts> cycleCounts(const fs::path& log);

// After a few cycles to warm up, every count stays where it was. The X server tears a closed connection
// down on its own time, so one reading may still see the last panel's: a leak shows in every reading of
// the last ten cycles, a straggler in one. The heap must come back to the byte: resident memory moves in
// pages and would hide a leak of a few bytes per cycle for a long time.
void expectNothingLeftBehind(const std::vector<CycleCounts>& counts, std::size_t cycles, const char* what);

// One format's window host of the panel, as the suites start and read it: a program of the tests' own that
// embeds the panel in an X window, logs what the panel asks of it and answers SIGUSR1 with the values it
// holds. The options every such host takes: --seconds S, --cycles N --stats, --destroy-parent-first,
// --argb, --scale F, --log FILE.
class PanelHost {
public:
    virtual ~PanelHost() = default;

    // The format's name in the tests' names.
    virtual const char* name() const = 0;
    // The host's command line: `run` (how long: "--seconds 120", or "--cycles 200 --stats"), the log, then
    // `options`.
    virtual std::vector<std::string> command(const std::vector<std::string>& run, const fs::path& log,
                                             const std::vector<std::string>& options) const = 0;
    // The panel's window, once the log says it is open; empty before.
    virtual std::string openedWindow(const std::vector<std::string>& lines) const;
    // What the host says when the panel does not open, and when the host ends badly.
    virtual const char* notOpened() const { return "the panel did not open"; }
    virtual const char* hostFailure() const { return "the test host failed"; }

    // The word of the host's answer to SIGUSR1 ("KIND A B C"), and those three values as the parameters'
    // normalised values.
    virtual const char* valuesKind() const { return "params"; }
    virtual std::vector<float> parameters(const std::vector<float>& values) const { return values; }
    // How far a parameter read back through the host may be from the value set: 0 for float equality, or
    // the rounding of a host that holds the values in other units.
    virtual float valueTolerance() const { return 0.0f; }
    // The gesture and value calls among the log lines, as "begin-edit P", "automate P V", "end-edit P".
    virtual std::vector<std::string> editCalls(const std::vector<std::string>& lines) const;

    // What the format does differently. A reset (Ctrl+click) is a gesture of its own where the format's
    // hosts record automation only inside gestures; a host that logs its idle calls shows they go on while
    // a slider is held; only a format with a scaling call opens the panel at 1.5x and 2x.
    virtual bool resetIsGesture() const = 0;
    virtual bool logsIdle() const { return false; }
    virtual bool scales() const { return true; }
    // The ways of hosting the panel the gestures are tried in: a name for the test and the host's options.
    struct Variant {
        const char* name;
        std::vector<std::string> options;
    };
    virtual std::vector<Variant> gestureVariants() const { return {{"", {}}}; }

    // The format's own checks of the log: once the panel is open, once the host has ended, after `cycles`
    // open/close cycles.
    virtual void expectOpened(const std::vector<std::string>&, const std::string& /*window*/) const {}
    virtual void expectEnded(const std::vector<std::string>&) const {}
    virtual void expectCycled(const std::vector<std::string>&, std::size_t /*cycles*/) const {}
};

// Names the host in a test's name.
void PrintTo(const PanelHost* host, std::ostream* out);

// Every format's host built into the program, in the order of their names. A host's file adds its own with
// a static PanelHostEntry.
const std::vector<const PanelHost*>& panelHosts();
struct PanelHostEntry {
    explicit PanelHostEntry(const PanelHost& host);
};

class PanelEndToEnd : public ::testing::Test {
protected:
    explicit PanelEndToEnd(const PanelHost& format) : format(format) {}

    void SetUp() override;
    void TearDown() override;

    // Starts the host for two minutes with `options` and waits for the panel's window.
    void startHost(const std::vector<std::string>& options = {});
    // Ends the host (it must exit cleanly) so that another can start.
    void stopHost();
    // Runs the host through `cycles` open/close cycles with `options` and checks what they leave behind.
    void expectCyclesLeaveNothingBehind(std::size_t cycles, const std::vector<std::string>& options,
                                        const char* what);

    Step moveTo(int x, int y) const {
        return {"mousemove", "--window", window, std::to_string(x), std::to_string(y)};
    }
    std::vector<Step> clickAt(int x, int y) const { return {moveTo(x, y), press(), release()}; }
    std::vector<Step> ctrlClickAt(int x, int y) const {
        return {keyDown("ctrl"), moveTo(x, y), press(), release(), keyUp("ctrl")};
    }

    // Runs the steps, lets the panel settle (the host is asked for its values, so it has idled since) and
    // answers the log lines they caused; the values the host then held go to `values` when asked for.
    std::vector<std::string> performSteps(const std::vector<Step>& steps,
                                          std::vector<float>* values = nullptr);
    // What the steps caused: the gesture and value calls, the idle calls, the parameters the host then held.
    struct Outcome {
        std::vector<std::string> calls;
        int idles = 0;
        std::vector<float> parameters;
    };
    Outcome perform(const std::vector<Step>& steps);
    // The three values the host holds now, in its own terms (see PanelHost::valuesKind).
    std::vector<float> hostValues();
    // The parameters equal `want`, to within the format's tolerance.
    void expectParameters(const std::vector<float>& got, const std::vector<float>& want) const;
    // Sets all three sliders with the pointer, then compares the window with the rendering of the
    // parameters the host then holds.
    void expectEditsShowAsRendering(const char* renderPanel);

    std::size_t pagesOpened() const { return readLines(opened).size(); }

    const PanelHost& format;
    xtest::XvfbServer server;
    fs::path dir;
    fs::path log;
    fs::path opened;
    pid_t host = -1;
    std::string window;
};

} // namespace keyhold::e2e
