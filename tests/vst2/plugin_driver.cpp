// The shared gate cases through the built plug-in module, loaded and driven as a host drives it.
#include "gate_driver.h"
#include "host/plugin_instance.h"
#include "version_only_host.h"
#include "vst_event_list.h"

#include <gtest/gtest.h>

namespace keyhold::testing {

namespace {

class PluginDriver : public GateDriver {
public:
    // effect is read from plugin, which works because plugin is declared first and so constructed
    // first.
    PluginDriver() : plugin(KEYHOLD_PLUGIN_PATH, &host::versionOnlyHost), effect(plugin.effect()) {
        EXPECT_TRUE(plugin.ok()) << plugin.error();
        plugin.resume();
    }

    void setParameter(int index, float value) override { effect->setParameter(effect, index, value); }
    // The rate travels in the dispatcher's float argument; index, value and pointer stay zero.
    void setSampleRate(float rate) override { host::dispatch(effect, effSetSampleRate, 0, 0, nullptr, rate); }
    std::int32_t sendEvents(const std::vector<MidiMessage>& messages) override {
        // The record belongs to this local list, so its pointer holds only until the call returns.
        VstEventList list(messages);
        return static_cast<std::int32_t>(host::dispatch(effect, effProcessEvents, 0, 0, list.get()));
    }
    void process(const float* in0, const float* in1, float* out0, float* out1, std::int32_t frames) override {
        // The VST 2 signature takes non-const input pointers, so the cast is there to fit the
        // type.
        float* inputs[2] = {const_cast<float*>(in0), const_cast<float*>(in1)};
        float* outputs[2] = {out0, out1};
        // In VST 2, process adds to what the outputs already hold, while processReplacing
        // overwrites them.
        effect->process(effect, inputs, outputs, frames);
    }
    void processReplacing(const float* in0, const float* in1, float* out0, float* out1,
                          std::int32_t frames) override {
        float* inputs[2] = {const_cast<float*>(in0), const_cast<float*>(in1)};
        float* outputs[2] = {out0, out1};
        effect->processReplacing(effect, inputs, outputs, frames);
    }
    // Switches straight back on, so the driver can render again at once after the call.
    void suspend() override {
        plugin.suspend();
        plugin.resume();
    }

private:
    host::Vst2Instance plugin; // suspends and closes the effect when the driver goes
    AEffect* effect;
};

} // namespace

GateDriverFactory gateDriverUnderTest() {
    return {"Plugin", [] { return std::unique_ptr<GateDriver>(new PluginDriver); }};
}

} // namespace keyhold::testing
