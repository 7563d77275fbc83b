// The VST 2 module as a VST 2 host drives it (host::Vst2Instance): each MIDI batch handed over at once with
// effProcessEvents, values with setParameter, blocks with processReplacing or the accumulating process.
#include "format_driver.h"

#include "host/plugin_instance.h"
#include "host/plugin_library.h"
#include "version_only_host.h"
#include "vst_event_list.h"

#include <cstring>

namespace keyhold::testing {

namespace {

class Vst2Driver final : public FormatDriver {
public:
    std::string open(double sampleRate, std::uint32_t maxBlock) override {
        // Loaded once for the program, as a host keeps a module loaded for all its instances.
        static host::PluginLibrary resident;
        static const bool loaded = resident.load(KEYHOLD_VST2_PATH);
        (void)loaded;
        instance = std::make_unique<host::Vst2Instance>(KEYHOLD_VST2_PATH, host::versionOnlyHost);
        if (!instance->ok()) {
            return instance->error();
        }
        instance->prepare(static_cast<float>(sampleRate), static_cast<int>(maxBlock));
        instance->resume();
        return {};
    }

    bool restart(double sampleRate, std::uint32_t maxBlock) override {
        instance->suspend();
        instance->prepare(static_cast<float>(sampleRate), static_cast<int>(maxBlock));
        instance->resume();
        return true;
    }

    void reset() override {
        enter();
        instance->suspend();
        leave();
        instance->resume(); // asks the host for MIDI: not an audio call
    }

    void setParameter(int index, float value) override {
        AEffect* effect = instance->effect();
        enter();
        effect->setParameter(effect, index, value);
        leave();
    }

    void sendMidi(const MidiMessage* messages, int count) override {
        list.assign(messages, count);
        sent.insert(sent.end(), messages, messages + count);
        enter();
        host::dispatch(instance->effect(), effProcessEvents, 0, 0, list.get());
        leave();
    }

    std::vector<MidiMessage> delivered() const override { return sent; }

    bool render(const float* const* in, float* const* out, std::uint32_t frames, bool accumulate) override {
        AEffect* effect = instance->effect();
        float* inputs[2] = {const_cast<float*>(in[0]), const_cast<float*>(in[1])};
        float* outputs[2] = {out[0], out[1]};
        const auto n = static_cast<VstInt32>(frames);
        enter();
        if (accumulate) {
            effect->process(effect, inputs, outputs, n);
        } else {
            effect->processReplacing(effect, inputs, outputs, n);
        }
        leave();
        sent.clear();
        return true;
    }

    bool accumulates() const override { return true; }

    std::optional<double> value(std::uint32_t id) override {
        return instance->effect()->getParameter(instance->effect(), static_cast<VstInt32>(id));
    }

private:
    std::unique_ptr<host::Vst2Instance> instance;
    VstEventList list;
    std::vector<MidiMessage> sent;
};

} // namespace

std::unique_ptr<FormatDriver> makeVst2Driver() {
    return std::make_unique<Vst2Driver>();
}

} // namespace keyhold::testing
