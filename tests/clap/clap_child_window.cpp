// The panel under the test's CLAP host in a real child window, for the gate-light suite: notes and MIDI
// through process, the panel idled by the timers it registered; the host's scale through gui set_scale.
#include "clap_test_host.h"
#include "gate_light_script.h"
#include "panel_parent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace keyhold::testing;

class ClapChildWindow : public ChildWindowHost {
public:
    ~ClapChildWindow() override { close(); }

    void open(PanelParent& window) override {
        ASSERT_NO_FATAL_FAILURE(start(window));
        ASSERT_TRUE(instance->activate(44100.0, 512));
        instance->plugin()->start_processing(instance->plugin());
        processing = true;
        ASSERT_NO_FATAL_FAILURE(create());
        ASSERT_NO_FATAL_FAILURE(embed());
        ASSERT_TRUE(gui->show(instance->plugin()));
    }
    void openScaled(PanelParent& window, double factor) override {
        ASSERT_NO_FATAL_FAILURE(start(window));
        ASSERT_NO_FATAL_FAILURE(create());
        // The panel is drawn at three scales: a host's other factors are refused, and the nearest drawn
        // scale serves.
        if (factor > 0.0) {
            EXPECT_EQ(gui->set_scale(instance->plugin(), factor),
                      factor == 1.0 || factor == 1.5 || factor == 2.0);
        }
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE(gui->get_size(instance->plugin(), &width, &height));
        EXPECT_TRUE(gui->set_size(instance->plugin(), width, height));
        EXPECT_FALSE(gui->set_size(instance->plugin(), 395 * 2 + 1, 239 * 2));
        ASSERT_NO_FATAL_FAILURE(embed());
    }
    PanelSize size() override {
        std::uint32_t width = 0, height = 0;
        EXPECT_TRUE(gui->get_size(instance->plugin(), &width, &height));
        return {static_cast<int>(width), static_cast<int>(height)};
    }
    void close() override {
        if (created) {
            gui->destroy(instance->plugin());
            created = false;
        }
        if (processing) {
            instance->plugin()->stop_processing(instance->plugin());
            processing = false;
        }
        instance.reset();
    }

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
        instance->process(inputs, outputs, 512, in.events(), nullptr);
    }
    void tick() override {
        parent->pump();
        for (const auto& timer : std::vector<TestHost::Timer>(host.timers)) {
            timers->on_timer(instance->plugin(), timer.id);
        }
    }
    std::vector<std::uint32_t> panelPixels() override { return parent->panelPixels(); }

private:
    void start(PanelParent& window) {
        parent = &window;
        ASSERT_TRUE(library.load(KEYHOLD_CLAP_PATH)) << library.error();
        instance = std::make_unique<ClapInstance>(library, host);
        gui = instance->extension<clap_plugin_gui>(CLAP_EXT_GUI);
        timers = instance->extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
        ASSERT_NE(gui, nullptr);
        ASSERT_NE(timers, nullptr);
#ifdef _WIN32
        embedding.api = CLAP_WINDOW_API_WIN32;
        embedding.win32 = window.handle();
#else
        embedding.api = CLAP_WINDOW_API_X11;
        embedding.x11 = window.id();
#endif
    }
    void create() {
        ASSERT_TRUE(gui->create(instance->plugin(), embedding.api, false));
        created = true;
    }
    void embed() {
        ASSERT_TRUE(gui->set_parent(instance->plugin(), &embedding));
    }

    ClapLibrary library;
    TestHost host;
    std::unique_ptr<ClapInstance> instance;
    const clap_plugin_gui* gui = nullptr;
    const clap_plugin_timer_support* timers = nullptr;
    clap_window embedding = {};
    bool created = false;
    bool processing = false;
    PanelParent* parent = nullptr;
};

const ChildWindowEntry entry({"Clap", [] { return std::unique_ptr<ChildWindowHost>(new ClapChildWindow); },
                              true});

} // namespace
