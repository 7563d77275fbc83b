// The LV2 bundle as an LV2 host drives it, loaded through lilv by its URI (Lv2World, Lv2Gate): values as
// the control ports' values, which speak the readout's units, MIDI as a time-ordered atom sequence. The rate
// is the instance's for life; a reset is deactivate and activate.
#include "format_driver.h"
#include "lv2_hosts.h"

#include <algorithm>
#include <cstdlib>

namespace keyhold::lv2::testing {

namespace {

using keyhold::testing::FormatDriver;

// lilv reads every bundle on the path once; the drivers share what it found.
const Lv2World& world() {
#ifndef _WIN32
    setenv("LV2_PATH", KEYHOLD_LV2_PATH, 0); // the test's own environment wins
#endif
    static const Lv2World shared;
    return shared;
}

class Lv2Driver final : public FormatDriver {
public:
    std::string open(double sampleRate, std::uint32_t) override {
        gate = std::make_unique<Lv2Gate>(world(), sampleRate);
        return gate->isValid() ? "" : "lilv made no instance of the bundle's plug-in";
    }

    bool restart(double, std::uint32_t) override { return false; }

    void reset() override {
        gate->deactivate();
        gate->activate();
    }

    void setParameter(int index, float value) override {
        gate->setControl(index, portValueForParameter(index, value));
    }

    float carried(int index, float value) const override {
        return parameterForPortValue(index, portValueForParameter(index, value));
    }

    void sendMidi(const keyhold::testing::MidiMessage* messages, int count) override {
        sent.insert(sent.end(), messages, messages + count);
    }

    std::vector<keyhold::testing::MidiMessage> delivered() const override { return sent; }

    bool render(const float* const* in, float* const* out, std::uint32_t frames, bool) override {
        std::vector<keyhold::testing::MidiMessage> ordered = sent;
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto& a, const auto& b) { return a.deltaFrames < b.deltaFrames; });
        gate->events().clear();
        for (const auto& m : ordered) {
            gate->events().addMidi({m.status, m.data1, m.data2, m.deltaFrames});
        }
        enter();
        gate->run(in[0], in[1], out[0], out[1], frames);
        leave();
        sent.clear();
        return true;
    }

private:
    std::unique_ptr<Lv2Gate> gate;
    std::vector<keyhold::testing::MidiMessage> sent;
};

} // namespace

} // namespace keyhold::lv2::testing

namespace keyhold::testing {

std::unique_ptr<FormatDriver> makeLv2Driver() {
    return std::make_unique<lv2::testing::Lv2Driver>();
}

} // namespace keyhold::testing
