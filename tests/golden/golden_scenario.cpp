#include "golden_scenario.h"

#include "host/plugin_library.h"

#include <array>
#include <bit>
#include <cstddef>
#include <vector>

namespace keyhold::golden {

namespace {

using host::dispatch;

// Same numbers on every platform: only integer arithmetic, no library distribution.
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : state(seed) {}
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint32_t>(bound)); }
    // A multiple of 2^-23 in [-1, 1): exactly representable, so no rounding can differ.
    float sample() { return static_cast<float>(static_cast<std::int32_t>(next()) - (1 << 23)) / (1 << 23); }

private:
    std::uint32_t state;
};

constexpr int kMaxBlockEvents = 48;

// A VstEvents record with room for its pointers.
struct EventBlock {
    VstInt32 numEvents = 0;
    VstIntPtr reserved = 0;
    std::array<VstEvent*, kMaxBlockEvents> events{};
};
static_assert(offsetof(EventBlock, events) == offsetof(VstEvents, events));

class Session {
public:
    Session(AEffect* effect, const Scenario& scenario)
        : effect(effect), scenario(scenario), random(scenario.seed) {}

    Fingerprint run() {
        dispatch(effect, effSetSampleRate, 0, 0, nullptr, scenario.sampleRate);
        dispatch(effect, effSetBlockSize, 0, 4096);
        dispatch(effect, effMainsChanged, 0, 1);
        // Block lengths from a single frame to well past the usual host sizes.
        constexpr int kBlockLengths[] = {1, 17, 64, 256, 511, 1024, 4096, 9000};
        for (int block = 0; block < 240; ++block) {
            if (block == 120) {
                // The host stops and restarts the audio.
                dispatch(effect, effMainsChanged, 0, 0);
                dispatch(effect, effMainsChanged, 0, 1);
            }
            const int frames = kBlockLengths[random.below(8)];
            moveParameters();
            sendEvents(frames);
            render(frames, block);
        }
        return print;
    }

private:
    void moveParameters() {
        if (random.below(4) != 0) {
            return;
        }
        const int index = random.below(3);
        // The slope mostly short, so that ramps end inside the session.
        const float value = index == 0 ? static_cast<float>(random.below(1000)) / 4000.0f
                                       : static_cast<float>(random.below(1001)) / 1000.0f;
        effect->setParameter(effect, index, value);
    }

    void sendEvents(int frames) {
        EventBlock block;
        const int count = random.below(kMaxBlockEvents + 1) * (random.below(3) == 0 ? 0 : 1);
        for (int i = 0; i < count; ++i) {
            VstMidiEvent& event = midi[i];
            event = {};
            event.type = kVstMidiType;
            event.byteSize = sizeof(VstMidiEvent);
            event.deltaFrames = random.below(frames); // unsorted, as some hosts send them
            const int channel = random.below(16);
            const int note = 36 + random.below(24);
            unsigned char status = 0;
            unsigned char data2 = 0;
            switch (random.below(10)) {
            case 0:
                status = 0xE0; // pitch bend
                data2 = static_cast<unsigned char>(random.below(128));
                break;
            case 1:
                status = 0xB0; // all notes off
                data2 = 0;
                break;
            case 2:
                status = 0x90; // note-on with velocity 0 ends the note
                break;
            case 3:
            case 4:
            case 5:
                status = 0x80;
                data2 = static_cast<unsigned char>(random.below(128));
                break;
            default:
                status = 0x90;
                data2 = static_cast<unsigned char>(1 + random.below(127));
                break;
            }
            event.midiData[0] = static_cast<char>(status | channel);
            event.midiData[1] = static_cast<char>(status == 0xB0 ? 123 : note);
            event.midiData[2] = static_cast<char>(data2);
            block.events[i] = reinterpret_cast<VstEvent*>(&event);
        }
        block.numEvents = count;
        dispatch(effect, effProcessEvents, 0, 0, &block);
    }

    void render(int frames, int block) {
        std::vector<float> in0(frames), in1(frames), out0(frames), out1(frames);
        for (int i = 0; i < frames; ++i) {
            in0[i] = random.sample();
            in1[i] = random.sample();
            // What the host had in its output buffers: process adds to it.
            out0[i] = random.sample();
            out1[i] = random.sample();
        }
        float* inputs[] = {in0.data(), in1.data()};
        float* outputs[] = {out0.data(), out1.data()};
        const bool replacing = scenario.call == ProcessCall::replacing ||
                               (scenario.call == ProcessCall::alternating && block % 2 == 0);
        if (replacing) {
            effect->processReplacing(effect, inputs, outputs, frames);
        } else {
            effect->process(effect, inputs, outputs, frames);
        }
        for (const auto* channel : {&out0, &out1}) {
            for (float value : *channel) {
                add(std::bit_cast<std::uint32_t>(value));
            }
        }
        print.frames += static_cast<std::uint32_t>(frames);
        print.lastLeft = std::bit_cast<std::uint32_t>(out0.back());
    }

    void add(std::uint32_t bits) {
        for (int byte = 0; byte < 4; ++byte) {
            print.hash = (print.hash ^ ((bits >> (8 * byte)) & 0xFFu)) * 0x100000001B3ull;
        }
        print.nonZero += bits != 0 ? 1 : 0;
    }

    AEffect* effect;
    const Scenario& scenario;
    Lcg random;
    std::array<VstMidiEvent, kMaxBlockEvents> midi{};
    Fingerprint print{0xCBF29CE484222325ull};
};

} // namespace

Fingerprint renderScenario(AEffect* effect, const Scenario& scenario) {
    return Session(effect, scenario).run();
}

} // namespace keyhold::golden
