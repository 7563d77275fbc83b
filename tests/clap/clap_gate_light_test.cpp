// The panel under the test's CLAP host, in a real child window (X11 on Xvfb, or Win32): its gate light with
// notes and MIDI through process and the panel idled by the timers it registered; and its size and picture
// at each scale the host sets.
#include "clap_test_host.h"
#include "gate_light_script.h"
#include "panel_parent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using namespace keyhold::testing;

class ClapLightHost : public GateLightHost {
public:
    ClapLightHost(const ClapInstance& instance, TestHost& host, PanelParent& parent)
        : instance(instance), host(host), parent(parent),
          timers(instance.extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT)) {}

    void processBlock(const std::vector<NoteMessage>& notes) override {
        std::vector<AnyEvent> events;
        for (const NoteMessage& m : notes) {
            const int kind = m.status & 0xF0;
            const auto time = static_cast<std::uint32_t>(m.offset);
            if (kind == 0x90 && m.data2 != 0) {
                events.push_back(noteEvent(CLAP_EVENT_NOTE_ON, time, m.data1, m.data2 / 127.0));
            } else if (kind == 0x80 || kind == 0x90) {
                events.push_back(noteEvent(CLAP_EVENT_NOTE_OFF, time, m.data1, 0.0));
            } else {
                events.push_back(midiEvent(time, m.status, m.data1, m.data2));
            }
        }
        const InputEvents in(events);
        std::vector<float> input(512, 0.25f), left(512), right(512);
        float* const inputs[] = {input.data(), input.data()};
        float* const outputs[] = {left.data(), right.data()};
        const_cast<ClapInstance&>(instance).process(inputs, outputs, 512, in.events(), nullptr);
    }
    void tick() override {
        parent.pump();
        for (const auto& timer : std::vector<TestHost::Timer>(host.timers)) {
            timers->on_timer(instance.plugin(), timer.id);
        }
    }
    std::vector<std::uint32_t> panelPixels() override { return parent.panelPixels(); }

private:
    const ClapInstance& instance;
    TestHost& host;
    PanelParent& parent;
    const clap_plugin_timer_support* timers;
};

TEST(ClapGateLight, FollowsTheNotes) {
    PanelParent parent;
    ASSERT_TRUE(parent.ready()) << "no host window";
    ClapLibrary library;
    ASSERT_TRUE(library.load(KEYHOLD_CLAP_PATH)) << library.error();
    TestHost host;
    ClapInstance instance(library, host);
    const auto* gui = instance.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    ASSERT_TRUE(instance.activate(44100.0, 512));
    instance.plugin()->start_processing(instance.plugin());
    clap_window window = {};
#ifdef _WIN32
    window.api = CLAP_WINDOW_API_WIN32;
    window.win32 = parent.handle();
#else
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent.id();
#endif
    ASSERT_TRUE(gui->create(instance.plugin(), window.api, false));
    ASSERT_TRUE(gui->set_parent(instance.plugin(), &window));
    ASSERT_TRUE(gui->show(instance.plugin()));
    ClapLightHost lightHost(instance, host, parent);
    expectGateLightFollowsTheNotes(lightHost);
    gui->destroy(instance.plugin());
    instance.plugin()->stop_processing(instance.plugin());
}

TEST(ClapPanelScale, TheHostsScaleSetsTheSizeAndTheWindowShowsThePanelDrawnAtIt) {
    PanelParent parent;
    ASSERT_TRUE(parent.ready()) << "no host window";
    ClapLibrary library;
    ASSERT_TRUE(library.load(KEYHOLD_CLAP_PATH)) << library.error();
    TestHost host;
    struct Case {
        double factor;
        bool taken;
        std::uint32_t width, height;
        keyhold::PanelScale drawn;
    } const cases[] = {
        {1.0, true, 395, 239, keyhold::PanelScale::x1},  {1.5, true, 592, 358, keyhold::PanelScale::x1_5},
        {2.0, true, 790, 478, keyhold::PanelScale::x2},  {1.25, false, 592, 358, keyhold::PanelScale::x1_5},
        {3.0, false, 790, 478, keyhold::PanelScale::x2}, {0.5, false, 395, 239, keyhold::PanelScale::x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        ClapInstance instance(library, host);
        const auto* gui = instance.extension<clap_plugin_gui>(CLAP_EXT_GUI);
        const auto* timers = instance.extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
        clap_window window = {};
#ifdef _WIN32
        window.api = CLAP_WINDOW_API_WIN32;
        window.win32 = parent.handle();
#else
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent.id();
#endif
        ASSERT_TRUE(gui->create(instance.plugin(), window.api, false));
        EXPECT_EQ(gui->set_scale(instance.plugin(), c.factor), c.taken);
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE(gui->get_size(instance.plugin(), &width, &height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_TRUE(gui->set_size(instance.plugin(), width, height));
        EXPECT_FALSE(gui->set_size(instance.plugin(), 395 * 2 + 1, 239 * 2));
        ASSERT_TRUE(gui->set_parent(instance.plugin(), &window));
        const std::vector<std::uint32_t> drawn = initialPanelPixels(c.drawn);
        long differing = -1;
        for (int attempt = 0; attempt < 100 && differing != 0; ++attempt) {
            for (const auto& timer : std::vector<TestHost::Timer>(host.timers)) {
                timers->on_timer(instance.plugin(), timer.id);
            }
            differing =
                differingPixels(parent.panelPixels(static_cast<int>(width), static_cast<int>(height)), drawn);
            if (differing != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_EQ(differing, 0) << "pixels differ from the off-screen panel";
        gui->destroy(instance.plugin());
    }
}

} // namespace
