// The UI embedded in a real child window, for the gate-light suite: the plug-in, loaded through lilv, runs
// the notes and leaves the light on its two output ports; this host hands them to the UI through
// port_event, as hosts pass output ports on, and idles the UI. The host's scale reaches the UI as an
// option at instantiation, and the UI asks for its size through ui:resize.
#include "gate_light_script.h"
#include "lv2/bundle_identity.h"
#include "lv2_hosts.h"
#include "panel_parent.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace keyhold::lv2::testing {
namespace {

using keyhold::testing::NoteMessage;
using keyhold::testing::PanelParent;
using keyhold::testing::PanelSize;

class Lv2ChildWindow : public keyhold::testing::ChildWindowHost {
public:
    // The bundle's own folder first, then the system's, for the vocabularies lilv reads classes from.
    Lv2ChildWindow() { setenv("LV2_PATH", KEYHOLD_LV2_PATH, 1); }
    ~Lv2ChildWindow() override {
        close();
        if (gate != nullptr) {
            gate->deactivate();
        }
        gate.reset();
        if (library != nullptr) {
            dlclose(library);
        }
    }

    void open(PanelParent& window) override {
        ASSERT_NO_FATAL_FAILURE(load(window));
        gate = std::make_unique<Lv2Gate>(*world, 44100.0);
        ASSERT_TRUE(gate->isValid());
        gate->activate();
        const LV2_Feature parentFeature{LV2_UI__parent, window.handle()};
        const LV2_Feature* const features[] = {&parentFeature, nullptr};
        ASSERT_NO_FATAL_FAILURE(instantiate(features));
    }
    void openScaled(PanelParent& window, double factor) override {
        ASSERT_NO_FATAL_FAILURE(load(window));
        scaleFactor = static_cast<float>(factor);
        const LV2_Options_Option options[] = {
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_UI__scaleFactor), sizeof(float),
             urids.map(LV2_ATOM__Float), &scaleFactor},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        const LV2_Feature parentFeature{LV2_UI__parent, window.handle()};
        const LV2_Feature mapFeature{LV2_URID__map, urids.feature()};
        const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
        const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
        const LV2_Feature* const withOptions[] = {&parentFeature, &mapFeature, &optionsFeature,
                                                  &resizeFeature, nullptr};
        const LV2_Feature* const withoutOptions[] = {&parentFeature, &resizeFeature, nullptr};
        ASSERT_NO_FATAL_FAILURE(instantiate(factor > 0.0 ? withOptions : withoutOptions));
    }
    // The UI asks for its size once, as it is made.
    PanelSize size() override {
        EXPECT_EQ(resized.size(), 1u);
        return resized.empty() ? PanelSize{} : resized.back();
    }
    void close() override {
        if (handle != nullptr) {
            ui->cleanup(handle);
            handle = nullptr;
        }
    }

    void processBlock(const std::vector<NoteMessage>& notes) override {
        gate->events().clear();
        for (const NoteMessage& m : notes) {
            gate->events().addMidi({m.status, m.data1, m.data2, m.offset});
        }
        std::vector<float> input(512, 0.25f), left(512), right(512);
        gate->run(input.data(), input.data(), left.data(), right.data(), 512);
        for (std::uint32_t port : {kPortGate, kPortNoteOns}) {
            const float value = gate->lightPort(port);
            ui->port_event(handle, port, sizeof value, 0, &value);
        }
    }
    void tick() override { idle->idle(handle); }
    std::vector<std::uint32_t> panelPixels() override { return parent->panelPixels(); }

private:
    // The bundle's UI library, opened as a host opens it.
    void load(PanelParent& window) {
        parent = &window;
        world = std::make_unique<Lv2World>();
        ASSERT_NE(world->plugin(), nullptr);
        LilvUIs* uis = lilv_plugin_get_uis(world->plugin());
        const LilvUI* found = lilv_uis_get(uis, lilv_uis_begin(uis));
        char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(found)), nullptr);
        library = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
        lilv_free(binary);
        lilv_uis_free(uis);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        ui = entry(0);
        ASSERT_NE(ui, nullptr);
        idle = static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle, nullptr);
    }
    void instantiate(const LV2_Feature* const* features) {
        const auto write = [](LV2UI_Controller, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {};
        LV2UI_Widget widget = nullptr;
        handle = ui->instantiate(ui, KEYHOLD_LV2_URI, "/", write, nullptr, &widget, features);
        ASSERT_NE(handle, nullptr);
    }

    std::unique_ptr<Lv2World> world;
    std::unique_ptr<Lv2Gate> gate;
    void* library = nullptr;
    const LV2UI_Descriptor* ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Handle handle = nullptr;
    PanelParent* parent = nullptr;
    UridMap urids;
    float scaleFactor = 0.0f;
    std::vector<PanelSize> resized;
    LV2UI_Resize resize{&resized, [](LV2UI_Feature_Handle sizes, int width, int height) {
                            static_cast<std::vector<PanelSize>*>(sizes)->push_back({width, height});
                            return 0;
                        }};
};

const keyhold::testing::ChildWindowEntry entry(
    {"Lv2", [] { return std::unique_ptr<keyhold::testing::ChildWindowHost>(new Lv2ChildWindow); }, true});

} // namespace
} // namespace keyhold::lv2::testing
