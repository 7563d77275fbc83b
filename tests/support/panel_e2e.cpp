#include "panel_e2e.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace keyhold::e2e {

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

int runSteps(const std::vector<Step>& steps) {
    std::vector<std::string> argv{"xdotool"};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) {
            argv.insert(argv.end(), {"sleep", "0.05"});
        }
        argv.insert(argv.end(), steps[i].begin(), steps[i].end());
    }
    return xtest::runProcess(argv);
}

std::vector<std::string> editCalls(const std::vector<std::string>& lines, int* idles) {
    std::vector<std::string> calls;
    int idleCount = 0;
    for (const std::string& line : lines) {
        const auto w = words(line);
        const std::string kind = w.empty() ? std::string() : w[0];
        if (kind == "idle") {
            ++idleCount;
        } else if (kind == "automate" || kind == "begin-edit" || kind == "end-edit") {
            calls.push_back(line);
        }
    }
    if (idles != nullptr) {
        *idles = idleCount;
    }
    return calls;
}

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

void expectShowsRendering(const char* renderPanel, const std::string& window, const float (&values)[3],
                          const fs::path& dir) {
    const fs::path shot = dir / "shot.png";
    const fs::path rendered = dir / "rendered.png";
    ASSERT_EQ(xtest::runProcess({"import", "-window", window, shot.string()}), 0);
    char text[3][32];
    for (int i = 0; i < 3; ++i) {
        std::snprintf(text[i], sizeof text[i], "%.9g", static_cast<double>(values[i]));
    }
    ASSERT_EQ(xtest::runProcess({renderPanel, rendered.string(), text[0], text[1], text[2]}), 0);
    const fs::path difference = dir / "difference.txt";
    const std::string command = "compare -metric AE '" + shot.string() + "' '" + rendered.string() +
                                "' null: 2>'" + difference.string() + "'";
    std::system(command.c_str());
    const std::vector<std::string> result = readLines(difference);
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result[0], "0") << "pixels differ";
}

int runCycles(const std::vector<std::string>& argv) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const std::string saved = tunables != nullptr ? tunables : "";
    setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
    const int status = xtest::runProcess(argv);
    if (tunables != nullptr) {
        setenv("GLIBC_TUNABLES", saved.c_str(), 1);
    } else {
        unsetenv("GLIBC_TUNABLES");
    }
    return status;
}

std::vector<CycleCounts> cycleCounts(const fs::path& log) {
    std::vector<CycleCounts> counts;
    for (const std::string& line : readLines(log)) {
        const auto w = words(line);
        if (w.size() == 14 && w[0] == "cycle") {
            counts.push_back({std::atol(w[3].c_str()), std::atol(w[5].c_str()), std::atol(w[7].c_str()),
                              std::atol(w[9].c_str()), std::atol(w[11].c_str()), std::atol(w[13].c_str())});
        }
    }
    return counts;
}

void expectNothingLeftBehind(const std::vector<CycleCounts>& counts, std::size_t cycles, const char* what) {
    ASSERT_EQ(counts.size(), cycles);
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
    EXPECT_LE(fewestInLastTen(&CycleCounts::heapBytes), early.heapBytes)
        << "the heap grew by " << last.heapBytes - early.heapBytes << " bytes in " << counts.size() - 10
        << " cycles";
    EXPECT_LE(last.rssKb - early.rssKb, 256) << "resident memory grew from " << early.rssKb << " kB";
    std::printf("%s: cycle 10 %ld kB, cycle %zu %ld kB resident; heap %ld then %ld bytes; %ld X resources\n",
                what, early.rssKb, counts.size(), last.rssKb, early.heapBytes, last.heapBytes,
                last.resources);
}

std::string PanelHost::openedWindow(const std::vector<std::string>& lines) const {
    std::string found;
    for (const std::string& line : lines) {
        const auto w = words(line);
        if (w.size() == 4 && w[0] == "editor-open" && w[1] == "1") {
            found = w[3];
        }
    }
    return found;
}

std::vector<std::string> PanelHost::editCalls(const std::vector<std::string>& lines) const {
    return e2e::editCalls(lines);
}

void PrintTo(const PanelHost* host, std::ostream* out) {
    *out << host->name();
}

namespace {

std::vector<const PanelHost*>& registeredHosts() {
    static std::vector<const PanelHost*> hosts;
    return hosts;
}

} // namespace

PanelHostEntry::PanelHostEntry(const PanelHost& host) {
    auto& hosts = registeredHosts();
    hosts.insert(std::upper_bound(hosts.begin(), hosts.end(), &host,
                                  [](const PanelHost* a, const PanelHost* b) {
                                      return std::string(a->name()) < b->name();
                                  }),
                 &host);
}

const std::vector<const PanelHost*>& panelHosts() {
    return registeredHosts();
}

void PanelEndToEnd::SetUp() {
    ASSERT_TRUE(server.running());
    dir = fs::temp_directory_path() /
          ("keyhold-e2e-" + std::string(format.name()) + "-" + std::to_string(getpid()));
    fs::create_directories(dir);
    log = dir / "host.log";
    opened = dir / "opened.txt";
    const fs::path browser = dir / "browser.sh";
    std::ofstream(browser) << "#!/bin/sh\necho \"$1\" >> " << opened << "\n";
    fs::permissions(browser, fs::perms::owner_all);
    setenv("BROWSER", browser.c_str(), 1);
}

void PanelEndToEnd::TearDown() {
    if (host > 0) {
        kill(host, SIGTERM);
        EXPECT_EQ(xtest::waitProcess(host), 0) << format.hostFailure();
        format.expectEnded(readLines(log));
    }
    fs::remove_all(dir);
}

void PanelEndToEnd::startHost(const std::vector<std::string>& options) {
    host = xtest::startProcess(format.command({"--seconds", "120"}, log, options));
    ASSERT_GT(host, 0);
    ASSERT_TRUE(xtest::eventually([&] {
        window = format.openedWindow(readLines(log));
        return !window.empty();
    })) << format.notOpened();
    format.expectOpened(readLines(log), window);
}

void PanelEndToEnd::stopHost() {
    kill(host, SIGTERM);
    ASSERT_EQ(xtest::waitProcess(host), 0) << format.hostFailure();
    host = -1;
    format.expectEnded(readLines(log));
    window.clear();
    fs::remove(log);
}

void PanelEndToEnd::expectCyclesLeaveNothingBehind(std::size_t cycles,
                                                   const std::vector<std::string>& options,
                                                   const char* what) {
    fs::remove(log);
    ASSERT_EQ(runCycles(format.command({"--cycles", std::to_string(cycles), "--stats"}, log, options)), 0)
        << format.hostFailure();
    const std::vector<std::string> lines = readLines(log);
    format.expectCycled(lines, cycles);
    ASSERT_NO_FATAL_FAILURE(expectNothingLeftBehind(cycleCounts(log), cycles, what));
}

std::vector<std::string> PanelEndToEnd::performSteps(const std::vector<Step>& steps,
                                                     std::vector<float>* values) {
    const std::size_t before = readLines(log).size();
    EXPECT_EQ(runSteps(steps), 0);
    const std::vector<float> held = hostValues();
    if (values != nullptr) {
        *values = held;
    }
    std::vector<std::string> lines = readLines(log);
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(before, lines.size())));
    return lines;
}

PanelEndToEnd::Outcome PanelEndToEnd::perform(const std::vector<Step>& steps) {
    Outcome outcome;
    std::vector<float> held;
    const std::vector<std::string> lines = performSteps(steps, &held);
    editCalls(lines, &outcome.idles);
    outcome.calls = format.editCalls(lines);
    if (held.size() == 3) {
        outcome.parameters = format.parameters(held);
    }
    return outcome;
}

std::vector<float> PanelEndToEnd::hostValues() {
    usleep(150'000); // the panel takes the last events at the host's next idle
    const std::size_t before = readLines(log).size();
    kill(host, SIGUSR1);
    std::vector<float> values;
    const std::string kind = format.valuesKind();
    EXPECT_TRUE(xtest::eventually([&] {
        const std::vector<std::string> lines = readLines(log);
        for (std::size_t i = before; i < lines.size(); ++i) {
            const auto w = words(lines[i]);
            if (w.size() == 4 && w[0] == kind) {
                values = {std::strtof(w[1].c_str(), nullptr), std::strtof(w[2].c_str(), nullptr),
                          std::strtof(w[3].c_str(), nullptr)};
                return true;
            }
        }
        return false;
    }));
    return values;
}

void PanelEndToEnd::expectParameters(const std::vector<float>& got, const std::vector<float>& want) const {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (format.valueTolerance() == 0.0f) {
            EXPECT_FLOAT_EQ(got[i], want[i]) << "parameter " << i;
        } else {
            EXPECT_NEAR(got[i], want[i], format.valueTolerance()) << "parameter " << i;
        }
    }
}

void PanelEndToEnd::expectEditsShowAsRendering(const char* renderPanel) {
    std::vector<float> held;
    performSteps({moveTo(203, kSlopeY), press(), release(), moveTo(100, kVelocityY), press(), release(),
                  moveTo(250, kFloorY), press(), moveTo(240, kFloorY), release()},
                 &held);
    ASSERT_EQ(held.size(), 3u);
    const std::vector<float> values = format.parameters(held);
    const float shown[3] = {values[0], values[1], values[2]};
    ASSERT_NO_FATAL_FAILURE(expectShowsRendering(renderPanel, window, shown, dir));
}

} // namespace keyhold::e2e
