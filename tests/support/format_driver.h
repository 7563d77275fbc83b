// One plug-in instance of any format, driven as that format's host drives it through the module's exported
// entry points: opened at a rate and a longest block, given MIDI and parameter values, rendered block by
// block, reset, re-activated, asked for its parameters' texts and its state. The suites that hold every
// format to the same behaviour (the validation sweep, the soak, the validator-style checks) run over the
// table of formats below, each entry with its own driver beside its format's test host.
#pragma once

#include "midi_message.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace keyhold::testing {

// Told of every call a driver makes into the plug-in that a host makes on its audio thread, around it (so
// that a test can count what those calls allocate, and nothing of the driver's own).
class AudioCallWatch {
public:
    virtual void enter() = 0;
    virtual void leave() = 0;

protected:
    ~AudioCallWatch() = default;
};

struct DriverParameter {
    std::uint32_t id;
    std::string name;
    double minimum, maximum, defaultValue;
};

class FormatDriver {
public:
    virtual ~FormatDriver() = default;

    // Makes the instance, sets it up for the rate and the longest block and switches it on: empty, or why
    // not. Called once.
    virtual std::string open(double sampleRate, std::uint32_t maxBlock) = 0;
    // Switched off, set up for another rate and longest block and switched on again, as a host re-activates a
    // plug-in; false where the format fixes the rate for an instance's life.
    virtual bool restart(double sampleRate, std::uint32_t maxBlock) = 0;
    // The host's call that lets go of every sounding note and keeps the values (VST 2: suspend and resume).
    virtual void reset() = 0;

    // A normalised value (0..1) for the next render, from its first sample; VST 2 takes it at once.
    virtual void setParameter(int index, float value) = 0;
    // The value the plug-in holds after setParameter(index, value): what the format can carry of it.
    virtual float carried(int, float value) const { return value; }
    // Messages for the next render, at offsets in it (from 0 to its length); may be called more than once.
    virtual void sendMidi(const MidiMessage* messages, int count) = 0;
    // What the plug-in is handed of the MIDI sent since the last render, in the order it takes it in: a
    // format that cannot carry a message leaves it out, one that orders a block's events its own way says so.
    virtual std::vector<MidiMessage> delivered() const = 0;
    // Renders `frames` samples of the two channels (the outputs may be the inputs); `accumulate` adds to the
    // outputs, where accumulates() says the format can. Answers whether the plug-in took the block.
    virtual bool render(const float* const* in, float* const* out, std::uint32_t frames,
                        bool accumulate = false) = 0;
    virtual bool accumulates() const { return false; }

    // The parameters as the format describes them to a host that shows and parses their texts; empty where
    // the format has no such texts.
    virtual std::vector<DriverParameter> parameters() { return {}; }
    // A parameter's value as the plug-in reports it, in the format's own range.
    virtual std::optional<double> value(std::uint32_t) { return std::nullopt; }
    virtual std::optional<std::string> text(std::uint32_t, double) { return std::nullopt; }
    virtual std::optional<double> parse(std::uint32_t, const std::string&) { return std::nullopt; }

    // Every state the format reads back (VST3: the component's and the controller's), after the values
    // set so far have reached them.
    virtual std::vector<std::vector<std::uint8_t>> states() { return {}; }
    // Offers the bytes to each call of the format that takes a state; what each answered.
    virtual std::vector<bool> load(const std::vector<std::uint8_t>&) { return {}; }

    void watch(AudioCallWatch* w) { audioWatch = w; }

protected:
    void enter() {
        if (audioWatch != nullptr) {
            audioWatch->enter();
        }
    }
    void leave() {
        if (audioWatch != nullptr) {
            audioWatch->leave();
        }
    }

private:
    AudioCallWatch* audioWatch = nullptr;
};

struct Format {
    const char* name; // a test name's last part
    std::unique_ptr<FormatDriver> (*make)();
    bool isReference; // the VST 2 path, which every other format is held against
    bool restarts;    // re-activation at another rate
    bool hostTexts;   // parameters with texts a host reads and parses
    bool states;      // a state the host saves and loads
};

inline void PrintTo(const Format& format, std::ostream* out) {
    *out << format.name;
}

// Every format this build has, VST 2 first.
const std::vector<Format>& formats();
// Those of them for which `trait` holds.
std::vector<Format> formatsWith(bool Format::*trait);
// The VST 2 path on its own.
std::unique_ptr<FormatDriver> makeVst2Driver();

} // namespace keyhold::testing
