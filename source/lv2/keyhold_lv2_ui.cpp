// The LV2 UI: the same panel as in every format, embedded in the host's parent window at the scale of the
// host's ui:scaleFactor option (1x, 1.5x or 2x), its edits written to the control ports (in their units) with
// the gestures announced through ui:touch where the host offers it.
#include "core/gate_core.h"
#include "core/parameters.h"
#include "editor/edit_controller.h"
#include "editor/gate_panel.h"
#include "lv2/bundle_identity.h"
#include "lv2/port_values.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace keyhold::lv2 {

namespace {

class PortController final : public EditController {
public:
    PortController(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch)
        : write(write), controller(controller), touch(touch) {
        for (std::int32_t index = 0; index < kNumParams; ++index) {
            values[index] = kParameters[index].initial;
        }
    }

    // [UI thread]
    void beginEdit(std::int32_t index) override {
        held = index;
        announce(index, true);
    }
    // [UI thread] The panel keeps the value it set and its readout shows it; the port gets it in its unit.
    void performEdit(std::int32_t index, float value) override {
        if (!isParameterIndex(index)) {
            return;
        }
        values[index] = value;
        written[index] = portValueForParameter(index, value);
        hasWritten[index] = true;
        write(controller, controlPortForParameter(index), sizeof(float), 0, &written[index]);
        panel.parameterChanged(index);
    }
    // [UI thread] What the host answered while the slider was held shows now.
    void endEdit(std::int32_t index) override {
        held = -1;
        announce(index, false);
        if (heldAnswer) {
            heldAnswer = false;
            show(index, heldAnswerValue);
        }
    }
    // [UI thread]
    float parameterValue(std::int32_t index) override {
        return isParameterIndex(index) ? values[index] : 0.0f;
    }

    // [UI thread] The host's value of a control port, from automation, a preset or the echo of the UI's own
    // write. The echo is not taken back: its value, converted back, may differ from the panel's in the last
    // bit, and a slider being dragged would then send its own value again. A value of its own that a host
    // answers for the slider being held waits for the user to let go, for the same reason.
    void portChanged(std::uint32_t port, float portValue) {
        if (port == kPortGate || port == kPortNoteOns) {
            lightPorts[port - kPortGate] = portValue;
            return;
        }
        const std::int32_t index = parameterForControlPort(port);
        const bool echo = index >= 0 && hasWritten[index] && portValue == written[index];
        if (index >= 0 && index == held) {
            heldAnswer = !echo;
            heldAnswerValue = portValue;
        } else if (index >= 0 && !echo) {
            show(index, portValue);
        }
    }

    // [UI thread] From the gate light's output ports as the host last delivered them.
    std::uint32_t gateActivity() override {
        const float count = lightPorts[1];
        const auto noteOns = count >= 0.0f && count < static_cast<float>(kNoteOnPortModulus)
                                 ? static_cast<std::uint32_t>(count)
                                 : 0u;
        return noteOns | (lightPorts[0] > 0.5f ? kGateSoundingBit : 0u);
    }

    GatePanel panel{*this};

private:
    void show(std::int32_t index, float portValue) {
        hasWritten[index] = false;
        values[index] = parameterForPortValue(index, portValue);
        panel.parameterChanged(index);
    }
    void announce(std::int32_t index, bool grabbed) {
        if (touch != nullptr && touch->touch != nullptr && isParameterIndex(index)) {
            touch->touch(touch->handle, controlPortForParameter(index), grabbed);
        }
    }

    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch;
    float values[kNumParams];
    float written[kNumParams] = {};
    bool hasWritten[kNumParams] = {};
    std::int32_t held = -1; // the parameter whose slider the user holds
    bool heldAnswer = false;
    float heldAnswerValue = 0.0f;
    float lightPorts[2] = {}; // kPortGate, kPortNoteOns
};

const void* findFeature(const LV2_Feature* const* features, const char* uri) {
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, uri) == 0) {
            return features[i]->data;
        }
    }
    return nullptr;
}

// The host's ui:scaleFactor among the options it passes at instantiation; 1 when it passes none.
double hostScaleFactor(const LV2_Feature* const* features) {
    const auto* map = static_cast<const LV2_URID_Map*>(findFeature(features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
    if (map == nullptr || map->map == nullptr || options == nullptr) {
        return 1.0;
    }
    const LV2_URID scaleFactor = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
    for (const LV2_Options_Option* option = options; option->key != 0; ++option) {
        if (option->key == scaleFactor && option->type == floatType && option->size == sizeof(float) &&
            option->value != nullptr) {
            float value;
            std::memcpy(&value, option->value, sizeof value);
            return value;
        }
    }
    return 1.0;
}

// [UI thread]
LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
    void* parent = const_cast<void*>(findFeature(features, LV2_UI__parent));
    if (pluginUri == nullptr || std::strcmp(pluginUri, KEYHOLD_LV2_URI) != 0 || parent == nullptr ||
        write == nullptr || widget == nullptr) {
        return nullptr;
    }
    auto* self = new (std::nothrow) PortController(
        write, controller, static_cast<const LV2UI_Touch*>(findFeature(features, LV2_UI__touch)));
    if (self == nullptr) {
        return nullptr;
    }
    self->panel.setScale(panelScaleFor(hostScaleFactor(features)));
    if (!self->panel.open(parent)) {
        delete self;
        return nullptr;
    }
    *widget = self->panel.nativeWindow();
    if (const auto* resize = static_cast<const LV2UI_Resize*>(findFeature(features, LV2_UI__resize));
        resize != nullptr && resize->ui_resize != nullptr) {
        resize->ui_resize(resize->handle, self->panel.width(), self->panel.height());
    }
    return self;
}

// [UI thread]
void cleanup(LV2UI_Handle handle) {
    auto* self = static_cast<PortController*>(handle);
    self->panel.close();
    delete self;
}

// [UI thread] Only float control values are shown; anything else is not ours to read.
void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
    if (format == 0 && size == sizeof(float) && buffer != nullptr) {
        float value;
        std::memcpy(&value, buffer, sizeof value);
        static_cast<PortController*>(handle)->portChanged(port, value);
    }
}

// [UI thread]
int idle(LV2UI_Handle handle) {
    static_cast<PortController*>(handle)->panel.idle();
    return 0;
}

const LV2UI_Idle_Interface kIdleInterface = {idle};

// [UI thread]
const void* extensionData(const char* uri) {
    return uri != nullptr && std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdleInterface : nullptr;
}

const LV2UI_Descriptor kDescriptor = {KEYHOLD_LV2_UI_URI, instantiate, cleanup, portEvent, extensionData};

} // namespace

} // namespace keyhold::lv2

// [any thread]
extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
    return index == 0 ? &keyhold::lv2::kDescriptor : nullptr;
}
