// keyhold-clap-gui-host: a CLAP host with an X11 window, for the panel's end-to-end tests. It makes one
// instance, embeds its panel through the gui extension and runs a main loop that serves the timers and
// descriptors the plug-in registered, flushes parameters when asked, and logs what the host receives.
//
//   keyhold-clap-gui-host [options] PLUGIN.clap
//     --seconds S            close after S seconds (default: when the window is closed or on SIGTERM)
//     --cycles N             create and destroy the panel N times, then exit
//     --stats                with --cycles: log memory, descriptors and X server counts after each cycle
//     --destroy-parent-first with --cycles: take the host window down before destroying the panel
//     --argb                 make the host window 32-bit with alpha
//     --scale F              set the panel's scale to F (gui set_scale) before it is embedded
//     --process              activate the plug-in and process silence on an audio thread of the host's, so
//     that
//                            the panel's edits reach the host through process instead of flush
//     --log FILE             log to FILE instead of standard output
// Log lines: "editor-open 1 window 0xID", "begin-edit I", "automate I VALUE", "end-edit I", "params A B C"
// (on SIGUSR1 and at the end), "cycle N rss-kb K fds F x-windows W x-clients C x-resources R heap-bytes B".
#include "clap_test_host.h"
#include "host_log.h"
#include "host_session.h"
#include "host_window.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace keyhold::testing;
using keyhold::testhost::HostLog;
using keyhold::testhost::HostWindow;

HostLog hostLog;

struct Options : keyhold::testhost::HostOptions {
    std::string plugin;
    bool process = false;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (keyhold::testhost::parseHostOption(argc, argv, i, options)) {
            continue;
        }
        if (arg == "--process") {
            options.process = true;
        } else if (!arg.starts_with("--") && options.plugin.empty()) {
            options.plugin = arg;
        } else {
            return false;
        }
    }
    return !options.plugin.empty();
}

class GuiHost : public keyhold::testhost::PanelSession {
public:
    GuiHost(const ClapLibrary& library, TestHost& host, double scale)
        : host(host), instance(library, host), scale(scale) {
        plugin = instance.plugin();
        gui = instance.extension<clap_plugin_gui>(CLAP_EXT_GUI);
        params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
        timers = instance.extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
        fds = instance.extension<clap_plugin_posix_fd_support>(CLAP_EXT_POSIX_FD_SUPPORT);
    }

    bool ready() const { return gui != nullptr && params != nullptr && timers != nullptr && fds != nullptr; }

    bool open(HostWindow& window) override {
        clap_window parent = {};
        parent.api = CLAP_WINDOW_API_X11;
        parent.x11 = window.id();
        const bool opened = gui->create(plugin, CLAP_WINDOW_API_X11, false) &&
                            (scale == 1.0 || gui->set_scale(plugin, scale)) &&
                            gui->set_parent(plugin, &parent) && gui->show(plugin);
        hostLog.line("editor-open %d window 0x%x", opened ? 1 : 0, opened ? window.firstChild() : 0u);
        return opened;
    }

    void close() override {
        gui->hide(plugin);
        gui->destroy(plugin);
        hostLog.line("editor-close");
    }

    // One turn of the main loop: waits up to `limitMs` for the plug-in's descriptors, then serves them, the
    // timers that are due, and a flush the plug-in asked for.
    void turn(int limitMs) override {
        std::vector<pollfd> watched;
        for (int fd : host.fds) {
            watched.push_back({fd, POLLIN, 0});
        }
        // Timer ids are never reused, so a timer the plug-in has unregistered is forgotten here; otherwise
        // each panel's timers would stay in the map and the host would grow with every open/close cycle.
        std::erase_if(lastFired, [&](const auto& fired) {
            return std::none_of(host.timers.begin(), host.timers.end(),
                                [&](const TestHost::Timer& timer) { return timer.id == fired.first; });
        });
        const auto now = std::chrono::steady_clock::now();
        int wait = limitMs;
        for (const auto& timer : host.timers) {
            const auto due =
                std::chrono::duration_cast<std::chrono::milliseconds>(dueAt(timer) - now).count();
            wait = std::max(0, std::min<int>(wait, static_cast<int>(due)));
        }
        if (poll(watched.data(), watched.size(), wait) > 0) {
            for (const pollfd& p : watched) {
                if (p.revents != 0) {
                    fds->on_fd(plugin, p.fd, CLAP_POSIX_FD_READ);
                }
            }
        }
        const std::vector<TestHost::Timer> current = host.timers;
        for (const auto& timer : current) {
            if (std::chrono::steady_clock::now() >= dueAt(timer)) {
                lastFired[timer.id] = std::chrono::steady_clock::now();
                timers->on_timer(plugin, timer.id);
            }
        }
        if (audio.joinable()) {
            // While active the blocks carry the plug-in's edits; a flush on this thread is not allowed.
            flushesServed = host.flushRequests;
            std::vector<AnyEvent> arrived;
            {
                std::lock_guard<std::mutex> lock(audioEventsLock);
                arrived.swap(audioEvents);
            }
            logEvents(arrived);
        } else if (host.flushRequests != flushesServed) {
            flushesServed = host.flushRequests;
            OutputEvents out;
            params->flush(plugin, InputEvents().events(), out.events());
            logEvents(out.pushed);
        }
    }

    // Activates the instance and processes blocks of silence on a thread of its own until stopAudio.
    bool startAudio() {
        if (!instance.activate(44100.0, 512)) {
            return false;
        }
        audio = std::thread([this] {
            const clap_plugin* p = instance.plugin();
            p->start_processing(p);
            std::vector<float> left(512), right(512);
            float* buffers[2] = {left.data(), right.data()};
            while (!audioStopping) {
                OutputEvents out;
                instance.process(buffers, buffers, 512, nullptr, out.events());
                if (!out.pushed.empty()) {
                    std::lock_guard<std::mutex> lock(audioEventsLock);
                    audioEvents.insert(audioEvents.end(), out.pushed.begin(), out.pushed.end());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            p->stop_processing(p);
        });
        return true;
    }

    void stopAudio() {
        if (audio.joinable()) {
            audioStopping = true;
            audio.join();
            turn(0); // what the last blocks brought
            instance.deactivate();
        }
    }

    void logEvents(const std::vector<AnyEvent>& events) {
        for (const AnyEvent& event : events) {
            switch (event.header.type) {
            case CLAP_EVENT_PARAM_GESTURE_BEGIN:
                hostLog.line("begin-edit %u", event.gesture.param_id);
                break;
            case CLAP_EVENT_PARAM_GESTURE_END:
                hostLog.line("end-edit %u", event.gesture.param_id);
                break;
            case CLAP_EVENT_PARAM_VALUE:
                hostLog.line("automate %u %.9g", event.param.param_id, event.param.value);
                break;
            default:
                hostLog.line("event %u", event.header.type);
            }
        }
    }

    void logValues() override {
        double values[3] = {};
        for (clap_id id = 0; id < 3; ++id) {
            params->get_value(plugin, id, &values[id]);
        }
        hostLog.line("params %.9g %.9g %.9g", values[0], values[1], values[2]);
    }

private:
    std::chrono::steady_clock::time_point dueAt(const TestHost::Timer& timer) {
        auto fired = lastFired.find(timer.id);
        if (fired == lastFired.end()) {
            fired = lastFired.emplace(timer.id, std::chrono::steady_clock::now()).first;
        }
        return fired->second + std::chrono::milliseconds(timer.periodMs);
    }

    TestHost& host;
    ClapInstance instance;
    const clap_plugin* plugin = nullptr;
    const clap_plugin_gui* gui = nullptr;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_timer_support* timers = nullptr;
    const clap_plugin_posix_fd_support* fds = nullptr;
    double scale;
    std::map<clap_id, std::chrono::steady_clock::time_point> lastFired;
    int flushesServed = 0;
    std::thread audio;
    std::atomic<bool> audioStopping{false};
    std::mutex audioEventsLock;
    std::vector<AnyEvent> audioEvents;
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = keyhold::testhost::startHost(parse(argc, argv, options), argv[0],
                                                        "[--log FILE] PLUGIN.clap", hostLog, options);
        status != 0) {
        return status;
    }

    ClapLibrary library;
    if (!library.load(options.plugin)) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return 1;
    }
    TestHost host;
    int status = 1;
    {
        GuiHost gui(library, host, options.scale);
        // The host window at the panel's size at the scale.
        const int width = static_cast<int>(395 * options.scale),
                  height = static_cast<int>(239 * options.scale);
        HostWindow window;
        if (!gui.ready()) {
            std::fprintf(stderr, "the plug-in lacks the gui, params, timer or descriptor extension\n");
        } else if (!window.connect()) {
            std::fprintf(stderr, "cannot reach an X display (is DISPLAY set?)\n");
        } else if (!window.create(width, height, options.argb, "Keyhold")) {
            std::fprintf(stderr, "cannot make the host window\n");
        } else {
            hostLog.line("host-window 0x%x", window.id());
            if (options.process && !gui.startAudio()) {
                std::fprintf(stderr, "the plug-in could not be activated\n");
            } else {
                status = options.cycles > 0
                             ? keyhold::testhost::runCycles(gui, window, options, hostLog, width, height, 0)
                             : keyhold::testhost::runWindow(gui, window, options,
                                                            keyhold::testhost::Pacing::InTurn);
            }
            gui.stopAudio();
        }
        gui.logValues();
        if (host.callsOffTheMainThread != 0 || !host.timers.empty() || !host.fds.empty()) {
            hostLog.line("error %d calls off the main thread, %zu timers and %zu descriptors left registered",
                         host.callsOffTheMainThread, host.timers.size(), host.fds.size());
            status = 1;
        }
    }
    return status;
}
