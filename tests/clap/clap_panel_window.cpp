// The panel of the Windows Keyhold.clap in a real child window under the test's CLAP host, for the Windows
// window suite: idled as a host's main loop does (its messages, the plug-in's timers, a flush asked for),
// the edits read from the parameter events the plug-in pushed. Each open registers one timer and each
// close gives it back.
#include "clap_test_host.h"
#include "panel_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace keyhold::wintest {
namespace {

using namespace keyhold::testing;

// Plays the host for the suite by calling the plug-in's gui, params and timer extensions directly.
// load must run first: it loads the library, and makeInstance fills the extension pointers that
// the other methods use unchecked. open creates and embeds the panel, idle turns waiting messages,
// timers and flush requests into calls, and edits renders as text what those flushes pushed into
// out. host keeps its timers and counters across instances, and created tells close whether there
// is a gui to destroy.
class ClapPanelWindow : public PanelWindowHost {
public:
    ~ClapPanelWindow() override { close(); }

    void load() override {
        ASSERT_TRUE(library.load(KEYHOLD_CLAP_PATH)) << library.error();
        ASSERT_NO_FATAL_FAILURE(makeInstance());
    }
    // Needs an earlier load for the library. The flag is set before the new instance is made, so
    // that the plug-in meets a host without timers from the start.
    void loadWithoutHostTimers() override {
        host.offerTimers = false;
        ASSERT_NO_FATAL_FAILURE(makeInstance());
    }
    void setParameters(const double (&values)[3]) override {
        std::vector<AnyEvent> changes;
        for (int index = 0; index < 3; ++index) {
            changes.push_back(paramEvent(0, index, values[index]));
        }
        InputEvents in(changes);
        params->flush(plugin, in.events(), nullptr);
    }
    void open(HWND parent) override {
        clap_window window = {};
        window.api = CLAP_WINDOW_API_WIN32;
        window.win32 = parent;
        EXPECT_TRUE(gui->is_api_supported(plugin, CLAP_WINDOW_API_WIN32, false));
        EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_TRUE(gui->create(plugin, CLAP_WINDOW_API_WIN32, false));
        created = true;
        EXPECT_TRUE(gui->set_parent(plugin, &window));
        EXPECT_TRUE(gui->show(plugin));
        idle();
        // Drops what opening and the first idle pushed, so that edits starts empty.
        out.pushed.clear();
        if (!host.offerTimers) {
            EXPECT_EQ(host.timersEverRegistered, 0);
        }
    }
    void idle() override {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // Iterates over a copy, because a timer callback may register or unregister timers and so
        // change host.timers.
        for (const auto& timer : std::vector<TestHost::Timer>(host.timers)) {
            timers->on_timer(plugin, timer.id);
        }
        // One flush answers however many requests came since the last: with 3 asked and 1 served,
        // it runs once and flushesServed becomes 3. The count is taken before the call, so a
        // request made during the flush waits for the next idle.
        if (host.flushRequests != flushesServed) {
            flushesServed = host.flushRequests;
            params->flush(plugin, InputEvents().events(), out.events());
        }
    }
    void close() override {
        if (created) {
            gui->destroy(plugin);
            created = false;
        }
    }
    double parameter(int index) override {
        double value = -1.0;
        EXPECT_TRUE(params->get_value(plugin, static_cast<clap_id>(index), &value));
        return value;
    }
    std::vector<std::string> edits() override {
        std::vector<std::string> found;
        char text[64];
        for (const AnyEvent& event : out.pushed) {
            // The parameter's id sits at the same offset in each kind.
            const unsigned id = event.gesture.param_id;
            if (event.header.type == CLAP_EVENT_PARAM_GESTURE_BEGIN) {
                std::snprintf(text, sizeof text, "begin-edit %u", id);
            } else if (event.header.type == CLAP_EVENT_PARAM_GESTURE_END) {
                std::snprintf(text, sizeof text, "end-edit %u", id);
            } else if (event.header.type == CLAP_EVENT_PARAM_VALUE) {
                std::snprintf(text, sizeof text, "automate %u %.17g", id, event.param.value);
            } else {
                std::snprintf(text, sizeof text, "event %u", event.header.type);
            }
            found.push_back(text);
        }
        return found;
    }
    void expectOpen(int cycle) override { EXPECT_EQ(host.timers.size(), 1u) << cycle; }
    void expectClosed(int cycle) override { EXPECT_TRUE(host.timers.empty()) << cycle; }
    // Also catches a panel that registers a spare timer and gives it back before the other two
    // checks look.
    void expectCycled(int cycles) override { EXPECT_EQ(host.timersEverRegistered, cycles); }

private:
    void makeInstance() {
        // Ends the old instance before the new one is built; the assignment alone would have both
        // alive at once.
        instance.reset();
        instance = std::make_unique<ClapInstance>(library, host);
        plugin = instance->plugin();
        gui = instance->extension<clap_plugin_gui>(CLAP_EXT_GUI);
        params = instance->extension<clap_plugin_params>(CLAP_EXT_PARAMS);
        timers = instance->extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
        ASSERT_TRUE(gui != nullptr && params != nullptr && timers != nullptr);
    }

    // Members are destroyed in reverse order: the instance first, then the host it was given and
    // the library its code lives in.
    ClapLibrary library;
    TestHost host;
    std::unique_ptr<ClapInstance> instance;
    const clap_plugin* plugin = nullptr;
    const clap_plugin_gui* gui = nullptr;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_timer_support* timers = nullptr;
    OutputEvents out;
    int flushesServed = 0;
    bool created = false;
};

const PanelWindowEntry entry({"Clap", [] { return std::unique_ptr<PanelWindowHost>(new ClapPanelWindow); },
                              true});

} // namespace
} // namespace keyhold::wintest
