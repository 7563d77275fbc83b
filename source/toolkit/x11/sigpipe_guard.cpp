#include "toolkit/x11/sigpipe_guard.h"

#include <pthread.h>

#include <ctime>

namespace keyhold::toolkit {

SigpipeGuard::SigpipeGuard() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    wasPending = sigismember(&pending, SIGPIPE) == 1;

    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previousMask);
    wasBlocked = sigismember(&previousMask, SIGPIPE) == 1;
}

SigpipeGuard::~SigpipeGuard() {
    if (!wasPending && !wasBlocked) {
        // Ours, if any: take it before it can be delivered. A SIGPIPE pending before we started is the
        // host's and stays.
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipeOnly;
            sigemptyset(&pipeOnly);
            sigaddset(&pipeOnly, SIGPIPE);
            const timespec noWait{0, 0};
            sigtimedwait(&pipeOnly, nullptr, &noWait);
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

} // namespace keyhold::toolkit
