// The VST3 bundle as a VST3 host drives it (Vst3Module, Vst3Instance): values as points of the parameter
// queues at the block's first sample, told to the controller too as a host's automation is; notes as note
// events of bus 0; a MIDI controller (pitch bend among them) as the parameter the controller's MIDI mapping
// names, and dropped where it names none.
#include "format_driver.h"
#include "vst3_host.h"

#include <algorithm>
#include <map>
#include <utility>

namespace keyhold::vst3test {

namespace {

using testing::DriverParameter;
using testing::MidiMessage;

// setParameter() and sendMidi() only queue what the processor is to get; the next render()
// delivers it all in one process call and empties the queues. The controller, in contrast, is told
// of values at once.
class Vst3Driver final : public testing::FormatDriver {
public:
    // Answers an empty string on success and otherwise the reason for the failure. The other
    // methods use the instance made here, so this comes first.
    std::string open(double sampleRate, std::uint32_t maxBlock) override {
        const Vst3Module& module = sharedModule();
        if (module.factory() == nullptr) {
            return module.error();
        }
        plugin = std::make_unique<Vst3Instance>(module.factory());
        if (!plugin->ready()) {
            return "the factory made no complete instance";
        }
        return plugin->start(sampleRate, static_cast<int32>(maxBlock)) ? "" : "the instance would not start";
    }

    bool restart(double sampleRate, std::uint32_t maxBlock) override {
        // The steps run in this order and stop at the first refusal: VST3 allows a new processing
        // setup only while the component is inactive, and processing must end before deactivation.
        return plugin->processor->setProcessing(false) == kResultOk &&
               plugin->component->setActive(false) == kResultOk &&
               plugin->start(sampleRate, static_cast<int32>(maxBlock));
    }

    void reset() override {
        enter();
        plugin->processor->setProcessing(false);
        plugin->processor->setProcessing(true);
        leave();
    }

    void setParameter(int index, float value) override {
        // Both halves need the value: the queue carries it to the processor with the next block,
        // while the controller answers value() with it even before that block. Setting a parameter
        // twice queues two points, in call order.
        values.emplace_back(static_cast<ParamID>(index), value);
        plugin->controller->setParamNormalized(static_cast<ParamID>(index), value);
    }

    void sendMidi(const MidiMessage* messages, int count) override {
        for (int i = 0; i < count; ++i) {
            const MidiMessage& m = messages[i];
            const int group = m.status & 0xF0;
            if (group == 0x90 || group == 0x80) {
                notes.push_back(m);
                continue;
            }
            const int channel = m.status & 0x0F;
            // Messages that are neither pitch bend nor controller changes get -1 and are dropped
            // below. Status 0xE3, for example, is pitch bend on channel 3.
            const CtrlNumber number = group == 0xE0 ? kPitchBend : group == 0xB0 ? m.data1 : -1;
            ParamID id = 0;
            if (number >= 0 && mapped(channel, number, id)) {
                controllers.push_back({m, id});
            }
        }
    }

    // The mapped controllers come first: the plug-in takes its parameters' points before the block's notes.
    std::vector<MidiMessage> delivered() const override {
        // Reads the queues that render() empties, so it must be called before the render it
        // describes. Notes appear in the order sent, not sorted by offset as render() passes them.
        std::vector<MidiMessage> list;
        for (const auto& [message, id] : sortedControllers()) {
            list.push_back(message);
        }
        list.insert(list.end(), notes.begin(), notes.end());
        return list;
    }

    bool render(const float* const* in, float* const* out, std::uint32_t frames, bool) override {
        EventList events;
        auto byOffset = [](const MidiMessage& a, const MidiMessage& b) {
            return a.deltaFrames < b.deltaFrames;
        };
        std::vector<MidiMessage> ordered = notes;
        // The sort is stable, so a note-off and a note-on at the same frame keep the order in
        // which they were sent.
        std::stable_sort(ordered.begin(), ordered.end(), byOffset);
        for (const MidiMessage& m : ordered) {
            const int channel = m.status & 0x0F;
            // A note-on with velocity 0 means note-off in MIDI and is sent as one.
            if ((m.status & 0xF0) == 0x90 && m.data2 != 0) {
                events.noteOn(m.deltaFrames, m.data1, m.data2, channel);
            } else {
                events.noteOff(m.deltaFrames, m.data1, channel);
            }
        }
        ParameterChanges changes;
        for (const auto& [id, value] : values) {
            // Offset 0 makes the value hold for the whole block. These points are added before the
            // controllers' sorted ones, so the points of a parameter that gets both still run in
            // ascending offset.
            changes.add(id, 0, value);
        }
        for (const auto& [message, id] : sortedControllers()) {
            // Maps 0..127 to 0..1, so 127 gives 1.0 and 64 about 0.504. For pitch bend, data2 is
            // the upper seven bits, and the lower seven in data1 are left out.
            changes.add(id, message.deltaFrames, message.data2 / 127.0);
        }
        enter();
        const tresult result = plugin->process(in, out, static_cast<int32>(frames), &events, &changes);
        leave();
        // Emptied even when process failed, so nothing queued for this block leaks into the next.
        values.clear();
        notes.clear();
        controllers.clear();
        return result == kResultOk;
    }

    std::vector<DriverParameter> parameters() override {
        std::vector<DriverParameter> list;
        for (int32 index = 0; index < plugin->controller->getParameterCount(); ++index) {
            ParameterInfo info{};
            if (plugin->controller->getParameterInfo(index, info) == kResultOk) {
                // VST3 parameter values are normalized, hence the fixed range 0 to 1. An index
                // whose info the controller refuses is left out of the list.
                list.push_back({info.id, narrow(info.title), 0.0, 1.0, info.defaultNormalizedValue});
            }
        }
        return list;
    }

    std::optional<double> value(std::uint32_t id) override {
        return plugin->controller->getParamNormalized(id);
    }

    std::optional<std::string> text(std::uint32_t id, double v) override {
        String128 text{};
        if (plugin->controller->getParamStringByValue(id, v, text) != kResultOk) {
            return std::nullopt;
        }
        return narrow(text);
    }

    std::optional<double> parse(std::uint32_t id, const std::string& text) override {
        String128 wide{};
        // Copies at most 127 characters, so the zero-filled array keeps its terminator. Going
        // through unsigned char keeps bytes above 127 from turning into negative values before
        // they are widened.
        for (std::size_t i = 0; i < text.size() && i + 1 < std::size(wide); ++i) {
            wide[i] = static_cast<unsigned char>(text[i]);
        }
        // Lies outside the normalized range, so a controller that reports success without writing
        // a value shows up as -1.
        ParamValue parsed = -1.0;
        if (plugin->controller->getParamValueByString(id, wide, parsed) != kResultOk) {
            return std::nullopt;
        }
        return parsed;
    }

    std::vector<std::vector<std::uint8_t>> states() override {
        MemoryStream component, controller;
        plugin->component->getState(&component);
        plugin->controller->getState(&controller);
        return {component.bytes, controller.bytes};
    }

    // Refused means kResultFalse, the answer the format gives for a state it cannot read.
    std::vector<bool> load(const std::vector<std::uint8_t>& bytes) override {
        // Each reader gets a stream of its own, because reading moves the position and the next
        // reader would start where the last one stopped.
        MemoryStream a(bytes), b(bytes), c(bytes);
        return {plugin->component->setState(&a) != kResultFalse,
                plugin->controller->setComponentState(&b) != kResultFalse,
                plugin->controller->setState(&c) != kResultFalse};
    }

private:
    // As a host asks: once for each controller of each channel.
    bool mapped(int channel, CtrlNumber number, ParamID& id) {
        const auto key = std::make_pair(channel, number);
        auto found = mapping.find(key);
        if (found == mapping.end()) {
            ParamID answer = 0;
            const bool yes = midiAssignment(plugin->controller, 0, static_cast<int16>(channel), number,
                                            answer) == kResultTrue;
            // A refusal is stored as well, as an empty optional, so an unmapped controller is not
            // asked about again. id is written only when there is a mapping.
            found = mapping.emplace(key, yes ? std::optional<ParamID>(answer) : std::nullopt).first;
        }
        if (found->second) {
            id = *found->second;
        }
        return found->second.has_value();
    }

    std::vector<std::pair<MidiMessage, ParamID>> sortedControllers() const {
        // Sorts a copy by offset, since a parameter queue takes its points in ascending order;
        // messages at the same offset stay as sent.
        std::vector<std::pair<MidiMessage, ParamID>> sorted = controllers;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return a.first.deltaFrames < b.first.deltaFrames;
        });
        return sorted;
    }

    // Loaded once for the program, as a host keeps a module loaded for all its instances.
    static const Vst3Module& sharedModule() {
        static Vst3Module module;
        // The static makes load() run once, on the first call. A failed load is not retried: each
        // later open() finds no factory and reports the module's error.
        static const bool loaded = module.load(bundleLibrary(KEYHOLD_VST3_BUNDLE));
        (void)loaded;
        return module;
    }

    std::unique_ptr<Vst3Instance> plugin;
    std::vector<std::pair<ParamID, float>> values;
    std::vector<MidiMessage> notes;
    std::vector<std::pair<MidiMessage, ParamID>> controllers;
    std::map<std::pair<int, CtrlNumber>, std::optional<ParamID>> mapping;
};

} // namespace

} // namespace keyhold::vst3test

namespace keyhold::testing {

// The driver comes back without an instance; the caller must open() it before using it.
std::unique_ptr<FormatDriver> makeVst3Driver() {
    return std::make_unique<vst3test::Vst3Driver>();
}

} // namespace keyhold::testing
