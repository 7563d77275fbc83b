// The UI embedded in an X window on a private Xvfb: the gate light across the LV2 split (the plug-in, loaded
// through lilv, runs the notes and leaves the light on its two output ports; this host hands them to the UI
// through port_event, as hosts pass output ports on, and idles the UI); and the UI's size and picture at
// each scale factor a host passes as an option.
#include "gate_light_script.h"
#include "lv2/bundle_identity.h"
#include "lv2_hosts.h"
#include "panel_parent.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace keyhold::lv2::testing {
namespace {

using keyhold::testing::GateLightHost;
using keyhold::testing::NoteMessage;
using keyhold::testing::PanelParent;

// Plays the host's part between plug-in and UI. The gate, descriptor, UI handle and parent window
// are borrowed, so they must outlive this object, and whoever made the handle cleans it up.
class Lv2LightHost : public GateLightHost {
public:
    // The idle interface is asked for once here and tick() calls through it without a check, so
    // the descriptor must offer one.
    Lv2LightHost(Lv2Gate& gate, const LV2UI_Descriptor& ui, LV2UI_Handle handle, PanelParent& parent)
        : gate(gate), ui(ui), handle(handle), parent(parent),
          idle(static_cast<const LV2UI_Idle_Interface*>(ui.extension_data(LV2_UI__idleInterface))) {}
    // Notes go in and light values come out within one call, but the window is not idled here;
    // that is left to tick().
    void processBlock(const std::vector<NoteMessage>& notes) override {
        // The sequence keeps its events after a run, so without this clear the last block's notes
        // would play again.
        gate.events().clear();
        for (const NoteMessage& m : notes) {
            gate.events().addMidi({m.status, m.data1, m.data2, m.offset});
        }
        // The audio only gives the plug-in buffers to work on: both inputs read the same constant
        // signal and the outputs are dropped, since the light is read from ports.
        std::vector<float> input(512, 0.25f), left(512), right(512);
        gate.run(input.data(), input.data(), left.data(), right.data(), 512);
        for (std::uint32_t port : {kPortGate, kPortNoteOns}) {
            const float value = gate.lightPort(port);
            // Format 0 is LV2's plain float for a control port, so the size must be that of one
            // float. Values are sent after every block, changed or not.
            ui.port_event(handle, port, sizeof value, 0, &value);
        }
    }
    void tick() override { idle->idle(handle); }
    std::vector<std::uint32_t> panelPixels() override { return parent.panelPixels(); }

private:
    Lv2Gate& gate;
    const LV2UI_Descriptor& ui;
    LV2UI_Handle handle;
    PanelParent& parent;
    const LV2UI_Idle_Interface* idle;
};

// The bundle's UI library, opened as a host opens it.
class UiLibrary {
public:
    // Takes the first UI the plug-in lists. The world's plug-in must have been found before this
    // is called, as nothing here tests for null.
    explicit UiLibrary(const Lv2World& world) {
        LilvUIs* uis = lilv_plugin_get_uis(world.plugin());
        const LilvUI* found = lilv_uis_get(uis, lilv_uis_begin(uis));
        // The parsed path is a separate allocation, which is why it gets its own lilv_free, while
        // the UI entry belongs to the collection and must be read before that is freed.
        char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(found)), nullptr);
        // RTLD_NOW resolves symbols at load, so an unresolved function shows as a null library
        // here instead of failing during a later call.
        library = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
        lilv_free(binary);
        lilv_uis_free(uis);
        const auto entry =
            library != nullptr
                ? reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"))
                : nullptr;
        // A failed load or a missing entry point also ends as a null descriptor, so callers need
        // just one check.
        descriptor = entry != nullptr ? entry(0) : nullptr;
    }
    // The descriptor and its functions live in the library, so UI instances must be cleaned up
    // before this runs.
    ~UiLibrary() {
        if (library != nullptr) {
            dlclose(library);
        }
    }
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
};

TEST(Lv2UiScale, TheHostsScaleFactorSetsTheSizeAndTheWindowShowsThePanelDrawnAtIt) {
    PanelParent parent;
    ASSERT_TRUE(parent.ready()) << "no host window";
    Lv2World world;
    ASSERT_NE(world.plugin(), nullptr);
    UiLibrary ui(world);
    ASSERT_NE(ui.descriptor, nullptr) << dlerror();
    UridMap urids;
    // Sizes are 395 by 239 times the scale, with fractions dropped: at 1.5, 592.5 by 358.5 becomes
    // 592 by 358. A factor between scales takes the next one up (1.1 is drawn at 1.5), and one
    // above the largest stays there (2.5 is drawn at 2).
    struct Case {
        float factor; // 0: no option passed
        int width, height;
        PanelScale drawn;
    } const cases[] = {
        {0.0f, 395, 239, PanelScale::x1},   {1.0f, 395, 239, PanelScale::x1},
        {1.5f, 592, 358, PanelScale::x1_5}, {2.0f, 790, 478, PanelScale::x2},
        {1.1f, 592, 358, PanelScale::x1_5}, {2.5f, 790, 478, PanelScale::x2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        // The option holds a pointer to the case's factor, not a copy, and the zeroed entry marks
        // the end of the array.
        const LV2_Options_Option options[] = {
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_UI__scaleFactor), sizeof(float),
             urids.map(LV2_ATOM__Float), &c.factor},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        // Collects the sizes the UI asks for; the callback gets this vector back through the
        // feature's handle.
        std::vector<std::pair<int, int>> resized;
        LV2UI_Resize resize{
            &resized, [](LV2UI_Feature_Handle handle, int width, int height) {
                static_cast<std::vector<std::pair<int, int>>*>(handle)->push_back({width, height});
                return 0;
            }};
        const LV2_Feature parentFeature{LV2_UI__parent, parent.handle()};
        const LV2_Feature mapFeature{LV2_URID__map, urids.feature()};
        const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
        const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
        const LV2_Feature* const withOptions[] = {&parentFeature, &mapFeature, &optionsFeature,
                                                  &resizeFeature, nullptr};
        // Leaves out the URID map along with the options, so the UI must also open at its default
        // scale without either.
        const LV2_Feature* const withoutOptions[] = {&parentFeature, &resizeFeature, nullptr};
        const auto write = [](LV2UI_Controller, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {};
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle handle =
            ui.descriptor->instantiate(ui.descriptor, KEYHOLD_LV2_URI, "/", write, nullptr, &widget,
                                       c.factor > 0 ? withOptions : withoutOptions);
        ASSERT_NE(handle, nullptr);
        // Comparing the whole list demands exactly one resize request during instantiate; none, or
        // a repeated one, fails.
        EXPECT_EQ(resized, (std::vector<std::pair<int, int>>{{c.width, c.height}}));
        const auto* idle =
            static_cast<const LV2UI_Idle_Interface*>(ui.descriptor->extension_data(LV2_UI__idleInterface));
        const std::vector<std::uint32_t> drawn = keyhold::testing::initialPanelPixels(c.drawn);
        // Starts at a nonzero value so that the loop runs at least once.
        long differing = -1;
        // Drawing reaches the window through the X server, so the picture may lag behind an idle.
        // The loop stops at the first exact match and otherwise sleeps about one second in total,
        // 100 times 10 ms.
        for (int attempt = 0; attempt < 100 && differing != 0; ++attempt) {
            idle->idle(handle);
            differing = keyhold::testing::differingPixels(parent.panelPixels(c.width, c.height), drawn);
            if (differing != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_EQ(differing, 0) << "pixels differ from the off-screen panel";
        // Each case opens a new instance in the same parent window, so this one must go before the
        // next is made.
        ui.descriptor->cleanup(handle);
    }
}

// Runs plug-in and UI as separate parties: nothing but the two port values passes from one to the
// other in this host.
TEST(Lv2GateLight, TheOutputPortsCarryItToTheUi) {
    PanelParent parent;
    ASSERT_TRUE(parent.ready()) << "no host window";
    Lv2World world;
    ASSERT_NE(world.plugin(), nullptr);
    Lv2Gate gate(world, 44100.0);
    ASSERT_TRUE(gate.isValid());
    gate.activate();

    LilvUIs* uis = lilv_plugin_get_uis(world.plugin());
    const LilvUI* found = lilv_uis_get(uis, lilv_uis_begin(uis));
    char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(found)), nullptr);
    void* library = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
    lilv_free(binary);
    lilv_uis_free(uis);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2UI_Descriptor* ui = entry(0);
    const auto write = [](LV2UI_Controller, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {};
    const LV2_Feature parentFeature{LV2_UI__parent, parent.handle()};
    // The parent window is the one feature offered, so the UI gets neither a URID map nor a resize
    // callback here.
    const LV2_Feature* const features[] = {&parentFeature, nullptr};
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = ui->instantiate(ui, KEYHOLD_LV2_URI, "/", write, nullptr, &widget, features);
    ASSERT_NE(handle, nullptr);

    Lv2LightHost lightHost(gate, *ui, handle, parent);
    keyhold::testing::expectGateLightFollowsTheNotes(lightHost);
    // The cleanup code is in the UI library, so it has to run before dlclose unmaps it.
    ui->cleanup(handle);
    gate.deactivate();
    dlclose(library);
}

} // namespace
} // namespace keyhold::lv2::testing
