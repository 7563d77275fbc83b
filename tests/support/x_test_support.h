// What the X11 tests share: a private Xvfb server per test, child processes, and a second X connection that
// plays the host (its windows, the server's counts, reading back what a window shows).
#pragma once

#include <xcb/xcb.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace keyhold::xtest {

// Starts a program with the environment of this process; -1 when it cannot be started.
pid_t startProcess(const std::vector<std::string>& argv);
// Runs a program to its end; its exit status, or -1.
int runProcess(const std::vector<std::string>& argv);
// Waits for `pid`; its exit status, or -1 when it did not end normally.
int waitProcess(pid_t pid);

// An Xvfb server on a display number it chose itself, so tests may run side by side. DISPLAY points at it
// while it lives.
class XvfbServer {
public:
    explicit XvfbServer(int depth = 24);
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer();

    bool running() const { return pid > 0 && !display.empty(); }
    const std::string& name() const { return display; }
    // Ends the server now, as a crash would.
    void kill();

private:
    pid_t pid = -1;
    std::string display;
};

// A client of the test's X server that makes parent windows and looks at the server.
class XClient {
public:
    XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    ~XClient();

    bool connected() const { return connection != nullptr && xcb_connection_has_error(connection) == 0; }
    xcb_connection_t* get() const { return connection; }
    // A mapped top-level window; `argb` gives it a 32-bit visual, as compositing hosts use.
    xcb_window_t makeWindow(int width, int height, bool argb = false);
    void destroyWindow(xcb_window_t window);
    std::vector<xcb_window_t> children(xcb_window_t window);
    // Every window on the screen, the root included.
    int windowCount();
    int clientCount();
    // The number of clients once it is `expected`, or after two seconds whatever it is then: the server
    // drops a client that closed its connection when it next reads from it, after requests of other clients
    // that came later may already have been answered.
    int clientCountSettledAt(int expected);
    // The window's pixels as 0x00RRGGBB, rows from the top (empty when it cannot be read).
    std::vector<std::uint32_t> pixels(xcb_window_t window, int width, int height);
    // Waits for all requests so far to be handled.
    void sync();

private:
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
};

// Polls `condition` until it holds or `limit` passes; answers its last value.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return condition();
        }
        struct timespec pause {
            0, 10'000'000
        };
        nanosleep(&pause, nullptr);
    }
    return true;
}

} // namespace keyhold::xtest
