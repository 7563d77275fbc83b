#include "byte_reader.h"
#include "fuzz_host.h"
#include "scripts.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

namespace keyhold::fuzz {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Frames a script may render in all, so that one input stays quick to run.
constexpr std::int64_t kFrameBudget = 1 << 15;
// More than the event list holds, to reach its overflow.
constexpr int kEventFlood = 30050;

// Exactly sized heap buffers, so that the address sanitizer sees every sample written outside the block.
struct Channels {
    explicit Channels(std::int32_t frames) : length(frames > 0 ? frames : 0) {
        for (auto& channel : data) {
            channel.reset(new float[length]);
        }
    }
    float* pointers[2] = {};
    float** array() {
        pointers[0] = data[0].get();
        pointers[1] = data[1].get();
        return pointers;
    }
    std::size_t length;
    std::unique_ptr<float[]> data[2];
};

// Input in -1 to 1 from a small generator seeded by the script.
void fillNoise(Channels& channels, std::uint32_t seed) {
    std::uint32_t state = seed | 1u;
    for (auto& channel : channels.data) {
        for (std::size_t i = 0; i < channels.length; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            channel[i] = static_cast<float>(static_cast<std::int32_t>(state)) * 0x1p-31f;
        }
    }
}

bool allFinite(const Channels& channels) {
    for (const auto& channel : channels.data) {
        for (std::size_t i = 0; i < channels.length; ++i) {
            if (!std::isfinite(channel[i])) {
                return false;
            }
        }
    }
    return true;
}

class AudioScript {
public:
    AudioScript(const std::uint8_t* data, std::size_t size) : in(data, size) {}

    std::string run() {
        effect = openEffect();
        if (effect == nullptr) {
            return "the entry point made no effect";
        }
        while (!in.empty() && failure.empty()) {
            step();
        }
        closeEffect(effect);
        return failure;
    }

private:
    void step() {
        switch (in.byte() % 10) {
        case 0:
            setSampleRate();
            break;
        case 1:
            setParameter();
            break;
        case 2:
            dispatch(effect, effMainsChanged, 0, in.byte() % 2);
            break;
        case 3:
            sendEvents(in.byte() % 64);
            break;
        case 4:
        case 5:
            render(/*replacing=*/true);
            break;
        case 6:
            render(/*replacing=*/false);
            break;
        case 7:
            dispatch(effect, effSetBlockSize, 0, in.i32());
            break;
        case 8:
            floodEvents();
            break;
        default:
            readParameters();
            break;
        }
    }

    void setSampleRate() {
        static constexpr float kRates[] = {44100.0f,  48000.0f, 22050.0f, 96000.0f, 192000.0f, 0.0f,
                                           -48000.0f, kNaN,     1.0f,     8000.0f,  384000.0f};
        const std::uint8_t choice = in.byte();
        const float rate = choice < 240 ? kRates[choice % std::size(kRates)] : in.rawFloat();
        dispatch(effect, effSetSampleRate, 0, 0, nullptr, rate);
    }

    void setParameter() {
        static constexpr float kValues[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.031622779f, 1e-6f, 0.999f, 0.1f};
        const std::uint8_t which = in.byte();
        const VstInt32 index = which < 224 ? which % 4 : in.i32();
        const std::uint8_t choice = in.byte();
        const float value = choice < 224 ? kValues[choice % std::size(kValues)] : in.rawFloat();
        if (index >= 0 && index < 3 && !(value >= 0.0f && value <= 1.0f)) {
            parametersInRange = false;
        }
        effect->setParameter(effect, index, value);
    }

    VstInt32 offset() {
        switch (in.byte() % 8) {
        case 0:
            return 0;
        case 1:
            return in.u16();
        case 2:
            return in.i32();
        case 3:
            return -static_cast<VstInt32>(in.byte()) - 1;
        default:
            return in.byte();
        }
    }

    VstMidiEvent midiEvent() {
        static constexpr std::uint8_t kGroups[] = {0x90, 0x80, 0x90, 0x80, 0xE0,
                                                   0xB0, 0xA0, 0xC0, 0xD0, 0xF0};
        VstMidiEvent event{};
        const std::uint8_t kind = in.byte();
        event.type = kind < 240 ? kVstMidiType : kind % 8;
        event.byteSize = sizeof(VstMidiEvent);
        event.deltaFrames = offset();
        const std::uint8_t group = kGroups[in.byte() % std::size(kGroups)];
        event.midiData[0] = static_cast<char>(group | (in.byte() & 0x0F));
        event.midiData[1] = static_cast<char>(group == 0xB0 && in.byte() < 128 ? 123 : in.byte());
        event.midiData[2] = static_cast<char>(in.byte());
        return event;
    }

    // Hands the records over in a VstEvents block sized for exactly this many pointers.
    void deliver(std::vector<VstMidiEvent>& records) {
        const std::size_t count = records.size();
        const std::size_t bytes =
            std::max(sizeof(VstEvents), offsetof(VstEvents, events) + count * sizeof(VstEvent*));
        std::unique_ptr<std::byte[]> storage(new std::byte[bytes]());
        auto* block = reinterpret_cast<VstEvents*>(storage.get());
        block->numEvents = static_cast<VstInt32>(count);
        VstEvent** slots = block->events; // the record's array really has count entries
        for (std::size_t i = 0; i < count; ++i) {
            slots[i] = reinterpret_cast<VstEvent*>(&records[i]);
        }
        if (dispatch(effect, effProcessEvents, 0, 0, block) != 1) {
            failure = "effProcessEvents did not answer 1";
        }
    }

    void sendEvents(int count) {
        std::vector<VstMidiEvent> records;
        for (int i = 0; i < count; ++i) {
            records.push_back(midiEvent());
        }
        deliver(records);
    }

    // More notes than the list holds, all at one offset.
    void floodEvents() {
        const VstInt32 at = in.byte();
        std::vector<VstMidiEvent> records(kEventFlood);
        for (int i = 0; i < kEventFlood; ++i) {
            VstMidiEvent& event = records[i];
            event.type = kVstMidiType;
            event.byteSize = sizeof(VstMidiEvent);
            event.deltaFrames = at;
            event.midiData[0] = static_cast<char>(i % 2 == 0 ? 0x90 : 0x80);
            event.midiData[1] = static_cast<char>((i / 2) % 128);
            event.midiData[2] = 100;
        }
        deliver(records);
    }

    VstInt32 blockLength() {
        switch (in.byte() % 8) {
        case 0:
            return 0;
        case 1:
            return 1 + in.byte();
        case 2:
            return in.u16();
        case 3:
            return 16384 + static_cast<VstInt32>(in.byte()) - 128;
        case 4:
            return 65536;
        case 5:
            return -static_cast<VstInt32>(in.byte()) - 1;
        case 6:
            return 512;
        default:
            return in.u16() % 2048;
        }
    }

    void render(bool replacing) {
        VstInt32 frames = blockLength();
        if (frames > kFrameBudget - framesRendered) {
            frames = static_cast<VstInt32>(kFrameBudget - framesRendered);
        }
        framesRendered += frames > 0 ? frames : 0;
        const bool inPlace = replacing && (in.byte() & 1) != 0;
        Channels inputs(frames);
        Channels outputs(frames);
        fillNoise(inputs, in.u32());
        fillNoise(outputs, in.u32()); // what the host's output buffers held before
        float** source = inputs.array();
        float** target = inPlace ? source : outputs.array();
        if (replacing) {
            effect->processReplacing(effect, source, target, frames);
        } else {
            effect->process(effect, source, target, frames);
        }
        // Inputs within -1 to 1 and parameters within 0 to 1 can only give finite samples.
        if (parametersInRange && !allFinite(inPlace ? inputs : outputs)) {
            failure = "finite input gave a sample that is not finite";
        }
    }

    void readParameters() {
        char text[64];
        for (VstInt32 index : {0, 1, 2, in.i32()}) {
            effect->getParameter(effect, index);
            dispatch(effect, effGetParamDisplay, index, 0, text);
        }
    }

    ByteReader in;
    AEffect* effect = nullptr;
    std::string failure;
    bool parametersInRange = true;
    std::int64_t framesRendered = 0;
};

} // namespace

std::string runAudioScript(const std::uint8_t* data, std::size_t size) {
    return AudioScript(data, size).run();
}

} // namespace keyhold::fuzz
