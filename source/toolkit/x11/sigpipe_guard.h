// Keeps a write to a vanished X server from killing the host: xcb writes to its socket with writev, and a
// peer that is gone raises SIGPIPE, whose default ends the process. While a guard lives, SIGPIPE is blocked
// on this thread; one raised meanwhile is taken off the thread's pending set before it is unblocked.
#pragma once

#include <csignal>

namespace keyhold::toolkit {

class SigpipeGuard {
public:
    SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;
    ~SigpipeGuard();

private:
    sigset_t previousMask;
    bool wasPending = false;
    bool wasBlocked = false;
};

} // namespace keyhold::toolkit
