// The view under the test's VST3 host, in a real child window (X11 on Xvfb, ticked by the timer it registered
// with the frame's run loop; or Win32, ticked by its own timer): its gate light with notes through the
// processor's process, read by the controller from the component the host connected; and its size and
// picture at each content scale the host sets.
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

using testing::GateLightHost;
using testing::NoteMessage;
using testing::PanelParent;

// A run loop that serves its timers and descriptors only when the test ticks it.
class TickedRunLoop : public HostObject<IRunLoop> {
public:
    // Each entry holds a reference that only unregistering gives back, so a view that is removed
    // without unregistering its timer or descriptor fails its test here.
    ~TickedRunLoop() { EXPECT_TRUE(timers.empty() && handlers.empty()) << "the view left registrations"; }
    tresult KEYHOLD_VST3_CALL registerEventHandler(IEventHandler* handler, FileDescriptor fd) override {
        // The entry keeps its own reference until forget gives it back, so the handler stays alive
        // while tick can still reach it.
        handler->addRef();
        handlers.push_back({handler, fd});
        return kResultOk;
    }
    tresult KEYHOLD_VST3_CALL unregisterEventHandler(IEventHandler* handler) override {
        return forget(handlers, handler);
    }
    tresult KEYHOLD_VST3_CALL registerTimer(ITimerHandler* handler, TimerInterval) override {
        // The requested interval is dropped: a timer fires once per tick, whatever its period,
        // which leaves the pace to the test.
        handler->addRef();
        timers.push_back({handler, 0});
        return kResultOk;
    }
    tresult KEYHOLD_VST3_CALL unregisterTimer(ITimerHandler* handler) override {
        return forget(timers, handler);
    }
    void tick() {
        // The loops run over copies because a callback may register or unregister, which would
        // invalidate iterators into the members. Descriptors are not polled: each handler is
        // called whether or not there is something to read, so it must cope with finding nothing.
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
        // Only the first match goes, so a handler registered twice has to be unregistered twice.
        // The return directly after erase matters, as erase invalidates the iterator.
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

// The frame stands for the host's window and leads the view to the run loop. It keeps a plain
// reference, so the loop must outlive it.
class RunLoopFrame : public HostObject<IPlugFrame> {
public:
    explicit RunLoopFrame(TickedRunLoop& loop) : loop(loop) {}
    tresult KEYHOLD_VST3_CALL queryInterface(const TUID iid, void** object) override {
        // The run loop is a separate object, so the reference is counted on the loop and not on
        // the frame; the view's later release lands on the same count.
        if (sameUid(iid, IRunLoop::iid)) {
            loop.addRef();
            *object = static_cast<IRunLoop*>(&loop);
            return kResultOk;
        }
        return HostObject<IPlugFrame>::queryInterface(iid, object);
    }
    tresult KEYHOLD_VST3_CALL resizeView(IPlugView*, ViewRect* size) override {
        // The request is only recorded as width and height. The frame does not call onSize back;
        // the scale test does that itself.
        resized.push_back({size->right - size->left, size->bottom - size->top});
        return kResultOk;
    }
    std::vector<std::pair<int32, int32>> resized;

private:
    TickedRunLoop& loop;
};

// Adapts the plug-in, the run loop and the window to the interface that the shared gate light
// script drives. It owns none of the three.
class Vst3LightHost : public GateLightHost {
public:
    Vst3LightHost(Vst3Instance& plugin, TickedRunLoop& loop, PanelParent& parent)
        : plugin(plugin), loop(loop), parent(parent) {}
    void processBlock(const std::vector<NoteMessage>& notes) override {
        EventList events;
        for (const NoteMessage& m : notes) {
            // The mask drops the channel, so 0x93 counts as 0x90 and the note goes out on the
            // default channel 0.
            const int kind = m.status & 0xF0;
            // In MIDI a note-on with velocity 0 is a note-off, so 0x90 with data2 of 0 falls
            // through to the next branch.
            if (kind == 0x90 && m.data2 != 0) {
                events.noteOn(m.offset, m.data1, m.data2);
            } else if (kind == 0x80 || kind == 0x90) {
                events.noteOff(m.offset, m.data1);
            } // other messages have no VST3 event
        }
        // Both input channels read one constant buffer, while each output has its own. The 512
        // frames equal the maximum block given to start and may not exceed it.
        std::vector<float> input(512, 0.25f), left(512), right(512);
        const float* in[] = {input.data(), input.data()};
        float* out[] = {left.data(), right.data()};
        ASSERT_EQ(plugin.process(in, out, 512, &events), kResultOk);
    }
    void tick() override {
#ifdef _WIN32
        // The view's own timer: its messages for a while.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
        // With at least 5 ms of sleep after each pump, the 40 ms allow at most eight pumps.
        while (std::chrono::steady_clock::now() < end) {
            parent.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
#else
        loop.tick();
#endif
    }
    std::vector<std::uint32_t> panelPixels() override {
        return parent.panelPixels();
    }

private:
    Vst3Instance& plugin;
    TickedRunLoop& loop;
    PanelParent& parent;
};

TEST(Vst3GateLight, FollowsTheNotes) {
    PanelParent parent;
    ASSERT_TRUE(parent.ready()) << "no host window";
    Vst3Module module;
    ASSERT_TRUE(module.load(bundleLibrary(KEYHOLD_VST3_BUNDLE))) << module.error();
    TickedRunLoop loop;
    RunLoopFrame frame(loop);
    {
        // The instance ends with this block, before the frame, the loop and the module whose code
        // it runs.
        Vst3Instance plugin(module.factory());
        ASSERT_TRUE(plugin.ready());
        ASSERT_TRUE(plugin.start(44100.0, 512));
        IPlugView* view = plugin.controller->createView("editor");
        ASSERT_NE(view, nullptr);
        // The frame goes in before the window because on X11 it is the view's only way to the run
        // loop.
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
#ifdef _WIN32
        ASSERT_EQ(view->attached(parent.handle(), kPlatformTypeHWND), kResultOk);
#else
        ASSERT_EQ(view->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
#endif
        Vst3LightHost lightHost(plugin, loop, parent);
        testing::expectGateLightFollowsTheNotes(lightHost);
        EXPECT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
        // Zero means that the test held the last reference and the view is really gone.
        EXPECT_EQ(view->release(), 0u);
    }
}

TEST(Vst3ViewScale, TheContentScaleSetsTheSizeAndTheWindowShowsThePanelDrawnAtIt) {
    PanelParent parent;
    ASSERT_TRUE(parent.ready()) << "no host window";
    Vst3Module module;
    ASSERT_TRUE(module.load(bundleLibrary(KEYHOLD_VST3_BUNDLE))) << module.error();
    TickedRunLoop loop;
    // One instance, never started, serves all the cases; each case makes and releases its own
    // view.
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.ready());
    struct Case {
        float factor;
        bool whileAttached; // set after the view is in the window, as hosts do when it moves to a screen
        // The expected sizes are the base 395 by 239 times the drawn scale, rounded down: at 1.5,
        // 592.5 becomes 592 and 358.5 becomes 358. A factor between scales takes a drawn one, so
        // 1.25 expects 1.5, and 4 stops at 2.
        int32 width, height;
        PanelScale drawn;
    } const cases[] = {
        {1.0f, false, 395, 239, PanelScale::x1},  {1.5f, false, 592, 358, PanelScale::x1_5},
        {2.0f, false, 790, 478, PanelScale::x2},  {1.25f, false, 592, 358, PanelScale::x1_5},
        {4.0f, false, 790, 478, PanelScale::x2},  {2.0f, true, 790, 478, PanelScale::x2},
        {1.5f, true, 592, 358, PanelScale::x1_5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.factor << (c.whileAttached ? " while attached" : ""));
        // A new frame for each case keeps resize requests of earlier cases out of the comparison
        // below.
        RunLoopFrame frame(loop);
        IPlugView* view = plugin.controller->createView("editor");
        ASSERT_NE(view, nullptr);
        auto* scaling = query<IPlugViewContentScaleSupport>(view);
        ASSERT_NE(scaling, nullptr);
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        if (!c.whileAttached) {
            EXPECT_EQ(scaling->setContentScaleFactor(c.factor), kResultOk);
        }
#ifdef _WIN32
        ASSERT_EQ(view->attached(parent.handle(), kPlatformTypeHWND), kResultOk);
#else
        ASSERT_EQ(view->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
#endif
        if (c.whileAttached) {
            EXPECT_EQ(scaling->setContentScaleFactor(c.factor), kResultOk);
            // A change while attached must ask the frame for the new size exactly once.
            EXPECT_EQ(frame.resized, (std::vector<std::pair<int32, int32>>{{c.width, c.height}}));
        }
        ViewRect size{};
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_EQ(size.right - size.left, c.width);
        EXPECT_EQ(size.bottom - size.top, c.height);
        ViewRect same{0, 0, c.width, c.height};
        EXPECT_EQ(view->onSize(&same), kResultOk);
        const std::vector<std::uint32_t> drawn = testing::initialPanelPixels(c.drawn);
        // Starting at -1 makes the loop run at least once and cannot pass for a match.
        long differing = -1;
        // The window may show the picture late, so the comparison is repeated until it matches, up
        // to 100 times with 10 ms between.
        for (int attempt = 0; attempt < 100 && differing != 0; ++attempt) {
#ifdef _WIN32
            parent.pump();
#else
            loop.tick();
#endif
            differing = testing::differingPixels(parent.panelPixels(c.width, c.height), drawn);
            if (differing != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_EQ(differing, 0) << "pixels differ from the off-screen panel";
        EXPECT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
        // The query added a reference to the view, which must go back first or the release below
        // could not return zero.
        scaling->release();
        EXPECT_EQ(view->release(), 0u);
    }
}

} // namespace
} // namespace keyhold::vst3test
