// What every window host of the panel does alike, whatever the plug-in format: the options they share, the
// signals that end a run or ask for the values, the per-cycle counts and the two ways of running (open and
// close N times, or keep the panel open in the window until told to stop).
#pragma once

#include "host_log.h"
#include "host_window.h"

#include <csignal>

namespace keyhold::testhost {

// Set from the signal handlers: SIGTERM and SIGINT end the run, SIGUSR1 asks for the values.
extern volatile std::sig_atomic_t stopRequested;
extern volatile std::sig_atomic_t valuesRequested;
void installSignalHandlers();

struct HostOptions {
    double seconds = -1.0;
    int cycles = 0;
    bool stats = false;
    bool destroyParentFirst = false;
    bool argb = false;
    double scale = 1.0; // the scale factor a host with a scaling API passes the panel
    const char* log = nullptr;
};

// Prints the usage (the options above, then `more`: the host's own and its argument) when the options did
// not parse, or why the log cannot be written; answers 2 then, else 0 with the signal handlers installed.
int startHost(bool parsed, const char* program, const char* more, HostLog& log, const HostOptions& options);

// Takes argv[i] when it is one of the options above (--seconds S, --cycles N, --log FILE, --stats,
// --destroy-parent-first, --argb, --scale F), moving i past its value; false when it is none of them.
bool parseHostOption(int argc, char** argv, int& i, HostOptions& options);

// The panel as one host format shows it.
class PanelSession {
public:
    virtual ~PanelSession() = default;
    // Embeds the panel in the window and logs "editor-open ..." (or the format's own word for it).
    virtual bool open(HostWindow& window) = 0;
    // One turn of the host's loop for the panel, waiting at most `waitMs` for what it watches.
    virtual void turn(int waitMs) = 0;
    // Takes the panel down and logs that.
    virtual void close() = 0;
    // Logs the values the host holds.
    virtual void logValues() = 0;
    // Called once the window loop has the panel open.
    virtual void windowLoopStarted(HostWindow&) {}
};

// Opens and closes the panel options.cycles times, logging "cycle N rss-kb ... heap-bytes B" after each
// with --stats; the window is made again at width x height when --destroy-parent-first took it down. Each
// cycle has three turns of `turnWaitMs` (and one more once the window is gone).
int runCycles(PanelSession& session, HostWindow& window, const HostOptions& options, HostLog& log, int width,
              int height, int turnWaitMs);

enum class Pacing {
    FrameClock, // the turns do not wait: the loop sleeps to a 60 Hz clock after each
    InTurn,     // each turn waits for its own run loop, up to a frame
};
// Keeps the panel open until stopped, the window is closed or options.seconds pass; the values are logged
// whenever asked for.
int runWindow(PanelSession& session, HostWindow& window, const HostOptions& options, Pacing pacing);

} // namespace keyhold::testhost
