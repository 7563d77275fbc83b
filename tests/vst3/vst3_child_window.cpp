// The view under the test's VST3 host in a real child window, for the gate-light suite: ticked by the timer
// it registered with the frame's run loop on X11, by its own timer on Win32; its gate light read by the
// controller from the component the host connected.
#include "gate_light_script.h"
#include "panel_parent.h"
#include "vst3_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace keyhold::vst3test {
namespace {

using testing::NoteMessage;
using testing::PanelParent;
using testing::PanelSize;

#ifdef _WIN32
constexpr const char* kPlatform = kPlatformTypeHWND;
#else
constexpr const char* kPlatform = kPlatformTypeX11EmbedWindowID;
#endif

// A run loop that serves its timers and descriptors only when the test ticks it.
class TickedRunLoop : public HostObject<IRunLoop> {
public:
    ~TickedRunLoop() { EXPECT_TRUE(timers.empty() && handlers.empty()) << "the view left registrations"; }
    tresult KEYHOLD_VST3_CALL registerEventHandler(IEventHandler* handler, FileDescriptor fd) override {
        // The list keeps a bare pointer, so it takes a reference of its own, which forget() gives
        // back.
        handler->addRef();
        handlers.push_back({handler, fd});
        return kResultOk;
    }
    tresult KEYHOLD_VST3_CALL unregisterEventHandler(IEventHandler* handler) override {
        return forget(handlers, handler);
    }
    tresult KEYHOLD_VST3_CALL registerTimer(ITimerHandler* handler, TimerInterval) override {
        handler->addRef();
        // A timer has no descriptor, so the 0 is a filler that tick() does not read. The interval
        // is ignored too: one tick fires each timer once, whatever time has passed.
        timers.push_back({handler, 0});
        return kResultOk;
    }
    tresult KEYHOLD_VST3_CALL unregisterTimer(ITimerHandler* handler) override {
        return forget(timers, handler);
    }
    void tick() {
        // Walks a copy, because a handler may register or unregister during its callback and so
        // invalidate iterators into the member list. Each descriptor's handler is called without
        // asking whether there is anything to read.
        for (const auto& entry : std::vector(handlers)) {
            entry.handler->onFDIsSet(entry.fd);
        }
        for (const auto& entry : std::vector(timers)) {
            entry.handler->onTimer();
        }
    }

private:
    template <typename Handler> struct Entry {
        Handler* handler;
        FileDescriptor fd;
    };
    template <typename Handler>
    static tresult forget(std::vector<Entry<Handler>>& entries, Handler* handler) {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->handler == handler) {
                handler->release();
                entries.erase(it);
                return kResultOk;
            }
        }
        return kInvalidArgument;
    }
    std::vector<Entry<IEventHandler>> handlers;
    std::vector<Entry<ITimerHandler>> timers;
};

// The frame is how the view finds the run loop: asked for IRunLoop, it answers with the loop
// object instead of itself. It also records each size the view requests, without resizing a
// window.
class RunLoopFrame : public HostObject<IPlugFrame> {
public:
    explicit RunLoopFrame(TickedRunLoop& loop) : loop(loop) {}
    tresult KEYHOLD_VST3_CALL queryInterface(const TUID iid, void** object) override {
        if (sameUid(iid, IRunLoop::iid)) {
            // The caller of queryInterface owns the reference it receives and releases it later,
            // so one is added here.
            loop.addRef();
            *object = static_cast<IRunLoop*>(&loop);
            return kResultOk;
        }
        return HostObject<IPlugFrame>::queryInterface(iid, object);
    }
    tresult KEYHOLD_VST3_CALL resizeView(IPlugView*, ViewRect* size) override {
        resized.push_back({size->right - size->left, size->bottom - size->top});
        return kResultOk;
    }
    std::vector<std::pair<int32, int32>> resized;

private:
    TickedRunLoop& loop;
};

// Holds one view at a time: open() or openScaled() makes and attaches it, and close() takes it
// down. The audio side is started by open() alone, so processBlock() belongs after open().
class Vst3ChildWindow : public testing::ChildWindowHost {
public:
    ~Vst3ChildWindow() override { close(); }

    void open(PanelParent& window) override {
        // A fatal failure inside start() returns from start() only; this wrapper makes it end
        // open() as well.
        ASSERT_NO_FATAL_FAILURE(start(window));
        ASSERT_TRUE(plugin->start(44100.0, 512));
        // The frame must be set before attaching, since it is the view's way to the run loop where
        // it registers its timer.
        ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
        ASSERT_EQ(view->attached(window.handle(), kPlatform), kResultOk);
    }
    void openScaled(PanelParent& window, double factor) override {
        ASSERT_NO_FATAL_FAILURE(start(window));
        scaling = query<IPlugViewContentScaleSupport>(view);
        ASSERT_NE(scaling, nullptr);
        ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
        // A factor of zero or less means the view is attached without being told any scale.
        if (factor > 0.0) {
            EXPECT_EQ(scaling->setContentScaleFactor(static_cast<float>(factor)), kResultOk);
        }
        ASSERT_EQ(view->attached(window.handle(), kPlatform), kResultOk);
    }
    bool rescale(double factor, PanelSize expected) override {
        // Emptied first, so the comparison below demands exactly one resize request from this
        // change, with the expected size.
        frame->resized.clear();
        EXPECT_EQ(scaling->setContentScaleFactor(static_cast<float>(factor)), kResultOk);
        EXPECT_EQ(frame->resized, (std::vector<std::pair<int32, int32>>{{expected.width, expected.height}}));
        return true;
    }
    PanelSize size() override {
        ViewRect rect{};
        EXPECT_EQ(view->getSize(&rect), kResultOk);
        const PanelSize size{rect.right - rect.left, rect.bottom - rect.top};
        // Hands the view its own size back, as a host does after laying out its window; the view
        // must accept it.
        ViewRect same{0, 0, size.width, size.height};
        EXPECT_EQ(view->onSize(&same), kResultOk);
        return size;
    }
    // The order matters: the view is removed while its frame is still set, so it can reach the run
    // loop to unregister, and the scaling reference goes before the last release, which must leave
    // a count of zero. The plug-in and the frame go after the view. A second call, such as the
    // destructor's after an explicit close, finds no view and does nothing more.
    void close() override {
        if (view != nullptr) {
            EXPECT_EQ(view->removed(), kResultOk);
            view->setFrame(nullptr);
            if (scaling != nullptr) {
                scaling->release();
                scaling = nullptr;
            }
            EXPECT_EQ(view->release(), 0u);
            view = nullptr;
        }
        plugin.reset();
        frame.reset();
    }

    void processBlock(const std::vector<NoteMessage>& notes) override {
        EventList events;
        for (const NoteMessage& m : notes) {
            const int kind = m.status & 0xF0;
            // In MIDI a note-on with velocity 0 is a note-off, so it falls through to the next
            // branch. The mask drops the channel: 0x93 counts as 0x90.
            if (kind == 0x90 && m.data2 != 0) {
                events.noteOn(m.offset, m.data1, m.data2);
            } else if (kind == 0x80 || kind == 0x90) {
                events.noteOff(m.offset, m.data1);
            } // other messages have no VST3 event
        }
        // The block length equals the maximum given to start() in open(). The output is discarded,
        // as only the gate light is of interest.
        std::vector<float> input(512, 0.25f), left(512), right(512);
        const float* in[] = {input.data(), input.data()};
        float* out[] = {left.data(), right.data()};
        ASSERT_EQ(plugin->process(in, out, 512, &events), kResultOk);
    }
    void tick() override {
#ifdef _WIN32
        // The view's own timer: its messages for a while.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
        // Pumps about every 5 ms for 40 ms, since the timer's messages arrive only in real time.
        while (std::chrono::steady_clock::now() < end) {
            parent->pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
#else
        loop.tick();
#endif
    }
    std::vector<std::uint32_t> panelPixels() override {
        return parent->panelPixels();
    }

private:
    // The part both ways of opening share: it stops with a view that has neither frame nor window,
    // so the caller can set the scale before attaching.
    void start(PanelParent& window) {
        parent = &window;
        ASSERT_TRUE(module.load(bundleLibrary(KEYHOLD_VST3_BUNDLE))) << module.error();
        plugin = std::make_unique<Vst3Instance>(module.factory());
        ASSERT_TRUE(plugin->ready());
        frame = std::make_unique<RunLoopFrame>(loop);
        view = plugin->controller->createView("editor");
        ASSERT_NE(view, nullptr);
    }

    // In the order they must go: the run loop last, once the view has given back its registrations.
    Vst3Module module;
    // Members are destroyed in reverse order, so the loop outlives the frame that refers to it,
    // and the module outlives the objects whose code it holds.
    TickedRunLoop loop;
    std::unique_ptr<RunLoopFrame> frame;
    std::unique_ptr<Vst3Instance> plugin;
    IPlugView* view = nullptr;
    IPlugViewContentScaleSupport* scaling = nullptr;
    // Not owned: the window passed to open() must stay alive while tick() and panelPixels() use
    // it.
    PanelParent* parent = nullptr;
};

const testing::ChildWindowEntry
    entry({"Vst3", [] { return std::unique_ptr<testing::ChildWindowHost>(new Vst3ChildWindow); }, true});

} // namespace
} // namespace keyhold::vst3test
