// The browser is started through xdg-open without a shell, without waiting for it and without leaving a
// child behind. BROWSER points xdg-open at a stand-in script that reports what it was given.
#include "toolkit/web_page.h"

#include "x_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace keyhold {
namespace {

namespace fs = std::filesystem;

class WebPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("keyhold-web-" + std::to_string(getpid()));
        fs::create_directories(dir);
        report = dir / "report.txt";
        unsetenv("DISPLAY"); // no desktop: xdg-open falls back on BROWSER
    }
    void TearDown() override { fs::remove_all(dir); }

    // A stand-in browser that waits `delay` seconds, then writes what it saw of its start.
    void browser(const char* delay) {
        const fs::path script = dir / "browser.sh";
        std::ofstream(script)
            << "#!/bin/sh\nsleep " << delay << "\n"
            << "fds=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"\n"
            << "{ echo \"argc $#\"; echo \"arg $1\"; echo \"stdio $fds\"\n"
            << "[ -e /proc/$$/fd/42 ] && echo 'fd42 inherited'\n"
            // Read with the shell's own builtins: while it waits for a child of its own, the shell
            // blocks signals for a moment, and a grep could catch it in that moment.
            << "while IFS= read -r line; do case \"$line\" in SigBlk:*|SigIgn:*) echo \"$line\";; esac; "
            << "done < /proc/$$/status; } > " << report << ".tmp\n"
            << "mv " << report << ".tmp " << report << "\n";
        fs::permissions(script, fs::perms::owner_all);
        setenv("BROWSER", script.c_str(), 1);
    }
    std::string reported() {
        std::ifstream in(report);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // A signal set as /proc/PID/status shows it, in hex after `field`.
    static std::uint64_t signalSet(const std::string& text, const char* field) {
        const std::size_t at = text.find(field);
        return at == std::string::npos ? ~0ull
                                       : std::strtoull(text.c_str() + at + std::strlen(field), nullptr, 16);
    }
    static std::uint64_t signalBit(int signal) { return 1ull << (signal - 1); }
    static bool noChildLeft() {
        errno = 0;
        return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
    }

    fs::path dir;
    fs::path report;
};

TEST_F(WebPageTest, StartsTheBrowserDetachedWithTheAddressAsOneArgumentAndACleanStart) {
    browser("1");
    // What the host may have set up that a browser must not inherit: a descriptor, an ignored and a blocked
    // signal.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(dup2(fds[1], 42), 42);
    std::signal(SIGUSR1, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);

    const char* url = "https://kestrelith.example/a b;c'$(touch injected)\"";
    toolkit::openWebPageWithPlatform(url);
    EXPECT_FALSE(fs::exists(report)) << "returned only after the browser had run";
    EXPECT_TRUE(noChildLeft());

    ASSERT_TRUE(xtest::eventually([&] { return fs::exists(report); }));
    const std::string text = reported();
    EXPECT_NE(text.find("argc 1\narg " + std::string(url) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("stdio /dev/null /dev/null /dev/null\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("fd42"), std::string::npos) << text;
    EXPECT_EQ(signalSet(text, "SigIgn:") & signalBit(SIGUSR1), 0u) << text;
    EXPECT_EQ(signalSet(text, "SigBlk:") & signalBit(SIGUSR2), 0u) << text;
    EXPECT_FALSE(fs::exists(dir / "injected"));
    close(42);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(WebPageTest, NothingHangsOrStaysBehindWhenNoBrowserCanStart) {
    struct Case {
        const char* what;
        const char* browser;
        const char* path; // null: unchanged
    } const cases[] = {
        {"the browser fails", "false", nullptr},
        {"BROWSER names a missing program", "/nonexistent/browser", nullptr},
        {"no setsid on PATH", "false", "/nonexistent"},
    };
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("BROWSER", c.browser, 1);
        setenv("PATH", c.path != nullptr ? c.path : path.c_str(), 1);
        toolkit::openWebPageWithPlatform("https://kestrelith.example/");
        setenv("PATH", path.c_str(), 1);
        EXPECT_TRUE(noChildLeft());
    }
}

} // namespace
} // namespace keyhold
