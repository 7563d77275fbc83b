// Keyhold.clap as a CLAP host drives it (ClapLibrary, ClapInstance): values as parameter events at the
// block's first sample, notes as note events and every other message as a MIDI event of port 0, all in time
// order as the format asks of a host.
#include "clap_test_host.h"
#include "format_driver.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace keyhold::testing {

namespace {

class ClapDriver final : public FormatDriver {
public:
    std::string open(double sampleRate, std::uint32_t maxBlock) override {
        const ClapLibrary& library = sharedLibrary();
        if (library.entry() == nullptr) {
            return library.error();
        }
        try {
            instance = std::make_unique<ClapInstance>(library, host);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        if (!instance->activate(sampleRate, maxBlock)) {
            return "the instance would not activate";
        }
        return plugin()->start_processing(plugin()) ? "" : "the instance would not start processing";
    }

    bool restart(double sampleRate, std::uint32_t maxBlock) override {
        plugin()->stop_processing(plugin());
        instance->deactivate();
        return instance->activate(sampleRate, maxBlock) && plugin()->start_processing(plugin());
    }

    void reset() override {
        enter();
        plugin()->reset(plugin());
        leave();
    }

    void setParameter(int index, float value) override {
        values.push_back(paramEvent(0, static_cast<clap_id>(index), value));
    }

    void sendMidi(const MidiMessage* messages, int count) override {
        sent.insert(sent.end(), messages, messages + count);
    }

    std::vector<MidiMessage> delivered() const override { return sent; }

    bool render(const float* const* in, float* const* out, std::uint32_t frames, bool) override {
        std::vector<AnyEvent> events = values;
        for (const MidiMessage& m : sent) {
            const auto time = static_cast<std::uint32_t>(m.deltaFrames);
            const auto channel = static_cast<std::int16_t>(m.status & 0x0F);
            const int group = m.status & 0xF0;
            if (group == 0x90 && m.data2 != 0) {
                events.push_back(noteEvent(CLAP_EVENT_NOTE_ON, time, m.data1, m.data2 / 127.0, channel));
            } else if (group == 0x90 || group == 0x80) {
                events.push_back(noteEvent(CLAP_EVENT_NOTE_OFF, time, m.data1, 0.0, channel));
            } else {
                events.push_back(midiEvent(time, m.status, m.data1, m.data2));
            }
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const AnyEvent& a, const AnyEvent& b) { return a.header.time < b.header.time; });
        const InputEvents list(std::move(events));
        enter();
        const clap_process_status status =
            instance->process(const_cast<float* const*>(in), out, frames, list.events(), nullptr);
        leave();
        values.clear();
        sent.clear();
        return status != CLAP_PROCESS_ERROR;
    }

    std::vector<DriverParameter> parameters() override {
        std::vector<DriverParameter> list;
        const auto* params = paramsExtension();
        for (std::uint32_t index = 0; params != nullptr && index < params->count(plugin()); ++index) {
            clap_param_info info{};
            if (params->get_info(plugin(), index, &info)) {
                list.push_back({info.id, info.name, info.min_value, info.max_value, info.default_value});
            }
        }
        return list;
    }

    std::optional<double> value(std::uint32_t id) override {
        double v = 0.0;
        return paramsExtension()->get_value(plugin(), id, &v) ? std::optional<double>(v) : std::nullopt;
    }

    std::optional<std::string> text(std::uint32_t id, double v) override {
        char text[256] = {};
        if (!paramsExtension()->value_to_text(plugin(), id, v, text, sizeof text)) {
            return std::nullopt;
        }
        return std::string(text);
    }

    std::optional<double> parse(std::uint32_t id, const std::string& text) override {
        double parsed = -1.0;
        return paramsExtension()->text_to_value(plugin(), id, text.c_str(), &parsed)
                   ? std::optional<double>(parsed)
                   : std::nullopt;
    }

    std::vector<std::vector<std::uint8_t>> states() override {
        std::vector<std::uint8_t> bytes;
        auto write = [](const clap_ostream* s, const void* buffer, std::uint64_t size) -> std::int64_t {
            auto& into = *static_cast<std::vector<std::uint8_t>*>(s->ctx);
            const auto* from = static_cast<const std::uint8_t*>(buffer);
            into.insert(into.end(), from, from + size);
            return static_cast<std::int64_t>(size);
        };
        const clap_ostream out = {&bytes, write};
        stateExtension()->save(plugin(), &out);
        return {bytes};
    }

    // A load that asks the host to rescan the parameters counts as taken too.
    std::vector<bool> load(const std::vector<std::uint8_t>& bytes) override {
        struct Stream {
            const std::vector<std::uint8_t>& bytes;
            std::size_t position = 0;
        } stream{bytes};
        auto read = [](const clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t {
            auto& self = *static_cast<Stream*>(s->ctx);
            const std::size_t n = std::min<std::uint64_t>(size, self.bytes.size() - self.position);
            if (n > 0) {
                std::memcpy(buffer, self.bytes.data() + self.position, n);
            }
            self.position += n;
            return static_cast<std::int64_t>(n);
        };
        const clap_istream in = {&stream, read};
        const std::size_t rescans = host.rescans.size();
        const bool took = stateExtension()->load(plugin(), &in);
        return {took || host.rescans.size() != rescans};
    }

private:
    const clap_plugin* plugin() const { return instance->plugin(); }
    const clap_plugin_params* paramsExtension() const {
        return instance->extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    }
    const clap_plugin_state* stateExtension() const {
        return instance->extension<clap_plugin_state>(CLAP_EXT_STATE);
    }

    // Loaded and initialised once for the program, as a host keeps a module loaded for all its instances.
    static const ClapLibrary& sharedLibrary() {
        static ClapLibrary library;
        static const bool loaded = library.load(KEYHOLD_CLAP_PATH);
        (void)loaded;
        return library;
    }

    TestHost host;
    std::unique_ptr<ClapInstance> instance;
    std::vector<AnyEvent> values;
    std::vector<MidiMessage> sent;
};

} // namespace

std::unique_ptr<FormatDriver> makeClapDriver() {
    return std::make_unique<ClapDriver>();
}

} // namespace keyhold::testing
