// keyhold-vst3-test-host: the tests' VST3 host with a window. It loads the bundle, opens the plug-in's view
// in a top-level X window with a frame and a run loop of its own (poll on the descriptors the view
// registers, and its timers), passes the edits the view reports on to the component as a host does, and
// logs what happens, in the words of the VST 2 test host's log so that the end-to-end tests read both alike.
//
//   keyhold-vst3-test-host [options] BUNDLE.vst3
//     --seconds S            close after S seconds (default: on SIGTERM or SIGINT)
//     --cycles N             attach and remove the view N times, then exit
//     --stats                with --cycles: log memory, descriptors and X server counts after each cycle
//     --destroy-parent-first with --cycles: take the host window down before removing the view
//     --argb                 make the host window 32-bit with alpha
//     --scale F              give the view the content scale factor F before it is attached
//     --log FILE             log to FILE instead of standard output
// SIGUSR1 logs the component's parameters ("params SLOPE VELOCITY FLOOR").
#include "core/saved_state.h"
#include "host_log.h"
#include "host_session.h"
#include "host_window.h"
#include "vst3_host.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace keyhold::vst3test;
using keyhold::testhost::HostLog;
using keyhold::testhost::HostWindow;
using Clock = std::chrono::steady_clock;

HostLog hostLog;

struct Options : keyhold::testhost::HostOptions {
    std::string bundle;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (keyhold::testhost::parseHostOption(argc, argv, i, options)) {
            continue;
        }
        if (!arg.starts_with("--") && options.bundle.empty()) {
            options.bundle = arg;
        } else {
            return false;
        }
    }
    return !options.bundle.empty();
}

// The host's run loop: descriptors watched with poll, timers due by the steady clock.
class RunLoop : public HostObject<IRunLoop> {
public:
    tresult KEYHOLD_VST3_CALL registerEventHandler(IEventHandler* handler, FileDescriptor fd) override {
        if (handler == nullptr || fd < 0) {
            return kInvalidArgument;
        }
        handler->addRef();
        handlers.push_back({handler, fd});
        hostLog.line("run-loop register-fd");
        return kResultOk;
    }
    tresult KEYHOLD_VST3_CALL unregisterEventHandler(IEventHandler* handler) override {
        return forget(handlers, handler, "unregister-fd");
    }
    tresult KEYHOLD_VST3_CALL registerTimer(ITimerHandler* handler, TimerInterval milliseconds) override {
        if (handler == nullptr) {
            return kInvalidArgument;
        }
        handler->addRef();
        const auto interval = std::chrono::milliseconds(std::max<TimerInterval>(milliseconds, 1));
        // The first tick comes with the next turn, then one every interval: a view is served as soon as it is
        // attached, and a turn need not wait an interval for it.
        timers.push_back({handler, interval, Clock::now()});
        hostLog.line("run-loop register-timer %llu", static_cast<unsigned long long>(milliseconds));
        return kResultOk;
    }
    tresult KEYHOLD_VST3_CALL unregisterTimer(ITimerHandler* handler) override {
        return forget(timers, handler, "unregister-timer");
    }

    // Waits at most `limit` for a descriptor or a timer and serves what is ready.
    void runOnce(std::chrono::milliseconds limit) {
        Clock::time_point wake = Clock::now() + limit;
        for (const Timer& timer : timers) {
            wake = std::min(wake, timer.due);
        }
        std::vector<pollfd> watched;
        for (const Handler& handler : handlers) {
            watched.push_back({handler.fd, POLLIN, 0});
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
        poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(wait, 0)));
        // Handlers may unregister while served: serve from copies, and only those still registered.
        const std::vector<Handler> ready = handlers;
        for (std::size_t i = 0; i < watched.size() && i < ready.size(); ++i) {
            if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                registered(handlers, ready[i].handler)) {
                ready[i].handler->onFDIsSet(ready[i].fd);
            }
        }
        const Clock::time_point now = Clock::now();
        const std::vector<Timer> due = timers;
        for (const Timer& timer : due) {
            if (timer.due <= now && registered(timers, timer.handler)) {
                for (Timer& t : timers) {
                    if (t.handler == timer.handler) {
                        t.due = now + t.interval;
                    }
                }
                timer.handler->onTimer();
            }
        }
    }

    std::size_t registrations() const { return handlers.size() + timers.size(); }

private:
    struct Handler {
        IEventHandler* handler;
        int fd;
    };
    struct Timer {
        ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    template <typename Entry, typename Interface>
    static bool registered(const std::vector<Entry>& entries, Interface* handler) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.handler == handler; });
    }
    template <typename Entry, typename Interface>
    tresult forget(std::vector<Entry>& entries, Interface* handler, const char* what) {
        const auto gone = std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) {
            if (e.handler == handler) {
                handler->release();
                return true;
            }
            return false;
        });
        const bool found = gone != entries.end();
        entries.erase(gone, entries.end());
        hostLog.line("run-loop %s", what);
        return found ? kResultOk : kInvalidArgument;
    }

    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

// The frame around the view; it offers the run loop, as Linux hosts do.
class Frame : public HostObject<IPlugFrame> {
public:
    explicit Frame(RunLoop& loop) : loop(loop) {}
    tresult KEYHOLD_VST3_CALL queryInterface(const TUID iid, void** object) override {
        if (sameUid(iid, IRunLoop::iid)) {
            loop.addRef();
            *object = static_cast<IRunLoop*>(&loop);
            return kResultOk;
        }
        return HostObject<IPlugFrame>::queryInterface(iid, object);
    }
    tresult KEYHOLD_VST3_CALL resizeView(IPlugView*, ViewRect* size) override {
        hostLog.line("resize-view %d %d", size->right - size->left, size->bottom - size->top);
        return kResultFalse;
    }

private:
    RunLoop& loop;
};

// Edits from the view: logged, and passed to the component with the next block, as a host does.
class EditingHost : public HostObject<IComponentHandler> {
public:
    tresult KEYHOLD_VST3_CALL beginEdit(ParamID id) override {
        hostLog.line("begin-edit %u", id);
        return kResultOk;
    }
    tresult KEYHOLD_VST3_CALL performEdit(ParamID id, ParamValue value) override {
        hostLog.line("automate %u %.9g", id, value);
        pending.add(id, 0, value);
        return kResultOk;
    }
    tresult KEYHOLD_VST3_CALL endEdit(ParamID id) override {
        hostLog.line("end-edit %u", id);
        return kResultOk;
    }
    tresult KEYHOLD_VST3_CALL restartComponent(int32 flags) override {
        hostLog.line("restart %d", flags);
        return kResultOk;
    }

    ParameterChanges pending;
};

// Passes the host's scale factor to the view through its content scale support (1 passes nothing).
bool setScale(IPlugView* view, double scale) {
    if (scale == 1.0) {
        return true;
    }
    auto* scaling = query<IPlugViewContentScaleSupport>(view);
    const bool taken =
        scaling != nullptr && scaling->setContentScaleFactor(static_cast<float>(scale)) == kResultOk;
    if (scaling != nullptr) {
        scaling->release();
    }
    return taken;
}

class Session : public keyhold::testhost::PanelSession {
public:
    Session(Vst3Instance& plugin, HostWindow& window, double scale)
        : plugin(plugin), window(window), frame(loop), scale(scale) {
        plugin.controller->setComponentHandler(&host);
    }
    ~Session() override { plugin.controller->setComponentHandler(nullptr); }

    bool open(HostWindow&) override {
        view = plugin.controller->createView("editor");
        ViewRect size{};
        const bool attached =
            view != nullptr && setScale(view, scale) && view->getSize(&size) == kResultOk &&
            view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) == kResultTrue &&
            view->setFrame(&frame) == kResultOk &&
            view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window.id())),
                           kPlatformTypeX11EmbedWindowID) == kResultOk;
        hostLog.line("editor-open %d window 0x%x", attached ? 1 : 0, attached ? window.firstChild() : 0u);
        return attached;
    }
    void close() override {
        if (view == nullptr) {
            return;
        }
        view->removed();
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
        hostLog.line("editor-close registrations %zu", loop.registrations());
    }
    // One turn of the host's loop: the run loop, then the edits on to the component.
    void turn(int waitMs) override {
        loop.runOnce(std::chrono::milliseconds(waitMs));
        if (!host.pending.queues.empty()) {
            ProcessData data{};
            data.symbolicSampleSize = kSample32;
            data.inputParameterChanges = &host.pending;
            plugin.processor->process(data);
            host.pending.queues.clear();
        }
    }
    void logValues() override {
        MemoryStream stream;
        keyhold::SavedState state{};
        if (plugin.component->getState(&stream) == kResultOk &&
            keyhold::decodeState(stream.bytes.data(), stream.bytes.size(), &state)) {
            hostLog.line("params %.9g %.9g %.9g", static_cast<double>(state.values[0]),
                         static_cast<double>(state.values[1]), static_cast<double>(state.values[2]));
        }
    }

private:
    Vst3Instance& plugin;
    HostWindow& window;
    RunLoop loop;
    Frame frame;
    double scale;
    EditingHost host;
    IPlugView* view = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = keyhold::testhost::startHost(parse(argc, argv, options), argv[0],
                                                        "[--log FILE] BUNDLE.vst3", hostLog, options);
        status != 0) {
        return status;
    }

    Vst3Module module;
    if (!module.load(bundleLibrary(options.bundle))) {
        std::fprintf(stderr, "cannot load %s: %s\n", options.bundle.c_str(), module.error().c_str());
        return 1;
    }
    int status = 1;
    {
        Vst3Instance plugin(module.factory());
        HostWindow window;
        if (!plugin.ready() || !plugin.start(44100.0, 512)) {
            std::fprintf(stderr, "the plug-in does not start\n");
        } else if (!window.connect()) {
            std::fprintf(stderr, "cannot reach an X display (is DISPLAY set?)\n");
        } else {
            // The view's size, from a view made only to ask.
            ViewRect size{};
            if (IPlugView* probe = plugin.controller->createView("editor")) {
                setScale(probe, options.scale);
                probe->getSize(&size);
                probe->release();
            }
            const int width = size.right - size.left;
            const int height = size.bottom - size.top;
            if (width <= 0 || height <= 0 || !window.create(width, height, options.argb, "Keyhold")) {
                std::fprintf(stderr, "cannot make the host window\n");
            } else {
                hostLog.line("host-window 0x%x size %d %d", window.id(), width, height);
                Session session(plugin, window, options.scale);
                // Each cycle's first turn ticks the view's new timer; its turns wait for nothing, as in the
                // other formats' hosts.
                status = options.cycles > 0 ? keyhold::testhost::runCycles(session, window, options, hostLog,
                                                                           width, height, 0)
                                            : keyhold::testhost::runWindow(session, window, options,
                                                                           keyhold::testhost::Pacing::InTurn);
                session.logValues();
            }
        }
    }
    return status;
}
