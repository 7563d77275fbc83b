// keyhold-lv2-ui-host: an LV2 UI host for the end-to-end tests. It finds the bundle's UI through lilv by the
// plug-in's URI, embeds it in a top-level X window through ui:parent, offers ui:touch and ui:resize, idles it
// through ui:idleInterface about 60 times a second, and logs what the UI asks of it. Like most hosts it
// keeps the control ports' values and sends each write back to the UI as a port event.
//
//   keyhold-lv2-ui-host [options]
//     --seconds S            close after S seconds (default: on SIGTERM or SIGINT)
//     --cycles N             open and close the UI N times, then exit
//     --stats                with --cycles: log memory, descriptors and X server counts after each cycle
//     --destroy-parent-first with --cycles: take the host window down before cleaning the UI up
//     --argb                 make the host window 32-bit with alpha
//     --scale F              pass ui:scaleFactor F among the options at instantiation
//     --no-touch             offer no ui:touch
//     --round                keep each written value rounded to a whole number of its unit (a host with
//                            coarser steps than the UI's) and send that back
//     --set PORT=VALUE       a control port's value, sent to the UI as it opens (repeatable)
//     --log FILE             log to FILE instead of standard output
// SIGUSR1 logs the control ports ("ports SLOPE VELOCITY FLOOR", in their units).
#include "host_log.h"
#include "host_session.h"
#include "host_window.h"

#include "editor/gate_panel.h"
#include "lv2/bundle_identity.h"
#include "lv2/port_values.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace keyhold::lv2;
using keyhold::testhost::HostLog;
using keyhold::testhost::HostWindow;

HostLog hostLog;

struct Options : keyhold::testhost::HostOptions {
    bool touch = true;
    bool round = false;
    std::vector<std::pair<std::uint32_t, float>> ports;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (keyhold::testhost::parseHostOption(argc, argv, i, options)) {
            continue;
        }
        if (arg == "--set" && i + 1 < argc) {
            unsigned port = 0;
            float value = 0.0f;
            if (std::sscanf(argv[++i], "%u=%f", &port, &value) != 2) {
                return false;
            }
            options.ports.emplace_back(port, value);
        } else if (arg == "--no-touch") {
            options.touch = false;
        } else if (arg == "--round") {
            options.round = true;
        } else {
            return false;
        }
    }
    return true;
}

// The host's side of one UI instance.
class UiHost : public keyhold::testhost::PanelSession {
public:
    UiHost(const LV2UI_Descriptor* descriptor, std::string bundlePath, const Options& options)
        : descriptor(descriptor), bundlePath(std::move(bundlePath)), options(options) {
        for (std::int32_t index = 0; index < keyhold::kNumParams; ++index) {
            ports[index] = controlPortRange(index).defaultValue;
        }
        for (const auto& [port, value] : options.ports) {
            if (parameterForControlPort(port) >= 0) {
                ports[parameterForControlPort(port)] = value;
            }
        }
    }

    bool open(HostWindow& window) override {
        const LV2_Feature parentFeature{LV2_UI__parent,
                                        reinterpret_cast<void*>(static_cast<std::uintptr_t>(window.id()))};
        const LV2_Feature touchFeature{LV2_UI__touch, &touch};
        const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
        const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
        const LV2_Feature mapFeature{LV2_URID__map, &map};
        const float scaleFactor = static_cast<float>(options.scale);
        const LV2_Options_Option scaleOptions[] = {
            {LV2_OPTIONS_INSTANCE, 0, map.map(map.handle, LV2_UI__scaleFactor), sizeof(float),
             map.map(map.handle, LV2_ATOM__Float), &scaleFactor},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(scaleOptions)};
        std::vector<const LV2_Feature*> features{&parentFeature, &resizeFeature, &idleFeature, &mapFeature};
        if (options.scale != 1.0) {
            features.push_back(&optionsFeature);
        }
        if (options.touch) {
            features.push_back(&touchFeature);
        }
        features.push_back(nullptr);
        LV2UI_Widget widget = nullptr;
        handle = descriptor->instantiate(descriptor, KEYHOLD_LV2_URI, bundlePath.c_str(), &write, this,
                                         &widget, features.data());
        const auto* idle =
            handle != nullptr && descriptor->extension_data != nullptr
                ? static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface))
                : nullptr;
        idleFunction = idle != nullptr ? idle->idle : nullptr;
        hostLog.line("ui-open %d widget 0x%x idle %d", handle != nullptr ? 1 : 0,
                     static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(widget)),
                     idleFunction != nullptr);
        if (handle == nullptr || idleFunction == nullptr) {
            return false;
        }
        // What hosts do first: tell the UI every control port's value.
        for (std::int32_t index = 0; index < keyhold::kNumParams; ++index) {
            descriptor->port_event(handle, controlPortForParameter(index), sizeof(float), 0, &ports[index]);
        }
        return true;
    }

    void windowLoopStarted(HostWindow& window) override {
        hostLog.line("panel-window 0x%x", window.firstChild());
    }

    void turn(int) override { idleFunction(handle); }

    void close() override {
        descriptor->cleanup(handle);
        handle = nullptr;
        hostLog.line("ui-close");
    }

    void logValues() override {
        hostLog.line("ports %.9g %.9g %.9g", static_cast<double>(ports[0]), static_cast<double>(ports[1]),
                     static_cast<double>(ports[2]));
    }

private:
    static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                      std::uint32_t format, const void* buffer) {
        auto& self = *static_cast<UiHost*>(controller);
        if (format != 0 || size != sizeof(float) || parameterForControlPort(port) < 0) {
            hostLog.line("bad-write %u %u %u", port, size, format);
            return;
        }
        float value;
        std::memcpy(&value, buffer, sizeof value);
        hostLog.line("write %u %.9g", port, static_cast<double>(value));
        if (self.options.round) {
            value = std::round(value);
        }
        self.ports[parameterForControlPort(port)] = value;
        self.descriptor->port_event(self.handle, port, sizeof value, 0, &value);
    }
    static void touched(LV2UI_Feature_Handle, std::uint32_t port, bool grabbed) {
        hostLog.line("touch %u %d", port, grabbed ? 1 : 0);
    }
    static int resized(LV2UI_Feature_Handle, int width, int height) {
        hostLog.line("resize %d %d", width, height);
        return 0;
    }
    static LV2_URID mapped(LV2_URID_Map_Handle handle, const char* uri) {
        auto& uris = static_cast<UiHost*>(handle)->uris;
        for (std::size_t i = 0; i < uris.size(); ++i) {
            if (uris[i] == uri) {
                return static_cast<LV2_URID>(i + 1);
            }
        }
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }

    const LV2UI_Descriptor* descriptor;
    std::string bundlePath;
    const Options& options;
    LV2UI_Handle handle = nullptr;
    int (*idleFunction)(LV2UI_Handle) = nullptr;
    float ports[keyhold::kNumParams] = {};
    LV2UI_Touch touch{this, &touched};
    LV2UI_Resize resize{this, &resized};
    LV2_URID_Map map{this, &mapped};
    std::vector<std::string> uris;
};

// The UI's descriptor from the library lilv names for the plug-in's UI, and the UI's bundle folder.
const LV2UI_Descriptor* findUi(void*& library, std::string& bundle) {
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, KEYHOLD_LV2_URI);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    const LV2UI_Descriptor* found = nullptr;
    if (plugin != nullptr) {
        LilvUIs* uis = lilv_plugin_get_uis(plugin);
        LILV_FOREACH(uis, i, uis) {
            const LilvUI* ui = lilv_uis_get(uis, i);
            char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
            char* folder = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
            library = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
            auto* entry = library != nullptr
                              ? reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"))
                              : nullptr;
            for (std::uint32_t index = 0; entry != nullptr && found == nullptr; ++index) {
                const LV2UI_Descriptor* descriptor = entry(index);
                if (descriptor == nullptr) {
                    break;
                }
                if (std::strcmp(descriptor->URI, lilv_node_as_uri(lilv_ui_get_uri(ui))) == 0) {
                    found = descriptor;
                    bundle = folder;
                }
            }
            lilv_free(binary);
            lilv_free(folder);
        }
        lilv_uis_free(uis);
    }
    lilv_world_free(world);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = keyhold::testhost::startHost(
            parse(argc, argv, options), argv[0], "[--no-touch] [--round] [--set PORT=VALUE]... [--log FILE]",
            hostLog, options);
        status != 0) {
        return status;
    }

    void* library = nullptr;
    std::string bundle;
    const LV2UI_Descriptor* descriptor = findUi(library, bundle);
    if (descriptor == nullptr) {
        std::fprintf(stderr, "no UI for %s in LV2_PATH\n", KEYHOLD_LV2_URI);
        return 1;
    }
    int status = 1;
    HostWindow window;
    // The host window at the panel's size at the scale.
    const int width = static_cast<int>(keyhold::kPanelWidth * options.scale);
    const int height = static_cast<int>(keyhold::kPanelHeight * options.scale);
    if (!window.connect()) {
        std::fprintf(stderr, "cannot reach an X display (is DISPLAY set?)\n");
    } else if (!window.create(width, height, options.argb, "Keyhold")) {
        std::fprintf(stderr, "cannot make the host window\n");
    } else {
        hostLog.line("host-window 0x%x", window.id());
        UiHost ui(descriptor, bundle, options);
        status =
            options.cycles > 0
                ? keyhold::testhost::runCycles(ui, window, options, hostLog, width, height, 0)
                : keyhold::testhost::runWindow(ui, window, options, keyhold::testhost::Pacing::FrameClock);
        ui.logValues();
    }
    dlclose(library);
    return status;
}
