// Opens the page with xdg-open, which finds the desktop's browser (or the one BROWSER names). xdg-open
// lives as long as the browser it starts, so `setsid -f` runs it in a session of its own and returns at
// once: only setsid is waited for, and nothing is left behind for us to reap. No shell is involved and the
// address is a single argument.
#include "toolkit/web_page.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace keyhold::toolkit {

void openWebPageWithPlatform(const char* url) {
    if (url == nullptr) {
        return;
    }
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&files) != 0) {
        return;
    }
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&files);
        return;
    }
    // The host's descriptors, signal dispositions and mask are its own business, not the browser's.
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    char setsid[] = "setsid";
    char fork[] = "-f";
    char opener[] = "xdg-open";
    char* const argv[] = {setsid, fork, opener, const_cast<char*>(url), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, setsid, &files, &attributes, argv, environ) == 0) {
        // setsid forks and exits straight away. If the host reaps children itself, ECHILD ends this.
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
}

} // namespace keyhold::toolkit
