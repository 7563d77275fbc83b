#include "host_session.h"

#include "keyhold/version.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace keyhold::testhost {

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t valuesRequested = 0;

void installSignalHandlers() {
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    std::signal(SIGUSR1, [](int) { valuesRequested = 1; });
}

int startHost(bool parsed, const char* program, const char* more, HostLog& log, const HostOptions& options) {
    if (!parsed) {
        std::fprintf(
            stderr,
            "usage: %s [--seconds S] [--cycles N [--stats] [--destroy-parent-first]] [--argb] [--scale F]\n"
            "       %s\n",
            program, more);
        return 2;
    }
    if (!log.open(options.log)) {
        std::fprintf(stderr, "cannot write %s\n", options.log);
        return 2;
    }
    installSignalHandlers();
    return 0;
}

bool parseHostOption(int argc, char** argv, int& i, HostOptions& options) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--seconds" && hasValue) {
        options.seconds = std::strtod(argv[++i], nullptr);
    } else if (arg == "--cycles" && hasValue) {
        options.cycles = std::atoi(argv[++i]);
    } else if (arg == "--log" && hasValue) {
        options.log = argv[++i];
    } else if (arg == "--stats") {
        options.stats = true;
    } else if (arg == "--destroy-parent-first") {
        options.destroyParentFirst = true;
    } else if (arg == "--argb") {
        options.argb = true;
    } else if (arg == "--scale" && hasValue) {
        options.scale = std::strtod(argv[++i], nullptr);
    } else {
        return false;
    }
    return true;
}

namespace {

long residentKilobytes() {
    long pages = 0;
    long resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = -1;
        }
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes the C allocator has handed out and not had back, whether from its heap or mapped on their own: what
// a leak in the panel, or a reply it forgot to free, adds to. Under a sanitizer the allocator is the
// sanitizer's own and this stays 0.
std::size_t heapBytesInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

int openDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(dir);
    return count - 1; // the directory's own
}

void sleepUntil(timespec& next, long nanoseconds) {
    next.tv_nsec += nanoseconds;
    while (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        ++next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR && stopRequested == 0) {
    }
}

double secondsSince(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) +
           static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
}

} // namespace

int runCycles(PanelSession& session, HostWindow& window, const HostOptions& options, HostLog& log, int width,
              int height, int turnWaitMs) {
    for (int cycle = 1; cycle <= options.cycles && stopRequested == 0; ++cycle) {
        if (window.id() == XCB_NONE && !window.create(width, height, options.argb, KEYHOLD_NAME)) {
            log.line("error no host window");
            return 1;
        }
        if (!session.open(window)) {
            return 1;
        }
        for (int i = 0; i < 3; ++i) {
            session.turn(turnWaitMs);
        }
        if (options.destroyParentFirst) {
            window.destroy();
            session.turn(turnWaitMs); // the panel sees its window gone
        }
        session.close();
        window.handleEvents(); // our own connection's queue, so that it does not count as the panel's memory
        if (options.stats) {
            const auto counts = window.counts();
            log.line("cycle %d rss-kb %ld fds %d x-windows %d x-clients %d x-resources %lld heap-bytes %zu",
                     cycle, residentKilobytes(), openDescriptors(), counts.windows, counts.clients,
                     static_cast<long long>(counts.resources), heapBytesInUse());
        }
    }
    return 0;
}

int runWindow(PanelSession& session, HostWindow& window, const HostOptions& options, Pacing pacing) {
    if (!session.open(window)) {
        return 1;
    }
    session.windowLoopStarted(window);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    timespec next = start;
    while (stopRequested == 0 && (options.seconds < 0 || secondsSince(start) < options.seconds)) {
        if (valuesRequested != 0) {
            valuesRequested = 0;
            session.logValues();
        }
        session.turn(pacing == Pacing::InTurn ? 16 : 0);
        if (!window.handleEvents()) {
            break;
        }
        if (pacing == Pacing::FrameClock) {
            sleepUntil(next, 16666667L);
        }
    }
    session.close();
    return 0;
}

} // namespace keyhold::testhost
