#include "format_scripts.h"

#include "byte_reader.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" const LV2_Descriptor* lv2_descriptor(std::uint32_t index);

namespace keyhold::fuzz {

namespace {

// URIs numbered from 1 as they are asked for: the plug-in asks for the MIDI event type first, so the
// scripts can name it, and the other types it knows, by small numbers.
class UridMap {
public:
    LV2_URID map(const char* uri) {
        for (std::size_t i = 0; i < uris.size(); ++i) {
            if (uris[i] == uri) {
                return static_cast<LV2_URID>(i + 1);
            }
        }
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
    LV2_URID_Map record{this, [](LV2_URID_Map_Handle handle, const char* uri) {
                            return static_cast<UridMap*>(handle)->map(uri);
                        }};

private:
    std::vector<std::string> uris;
};

constexpr std::size_t kSequenceWords = 8192; // 64 KiB

class Lv2Script {
public:
    Lv2Script(const std::uint8_t* data, std::size_t size) : in(data, size) {}

    std::string run() {
        const LV2_Descriptor* descriptor = lv2_descriptor(0);
        if (descriptor == nullptr) {
            return "no descriptor";
        }
        static const double kRates[] = {44100.0, 1000.0, 768000.0, 22050.5,
                                        96000.0, 8000.0, 192000.0, 48000.0};
        const LV2_Feature mapFeature = {LV2_URID__map, &urids.record};
        const LV2_Feature* features[] = {&mapFeature, nullptr};
        LV2_Handle handle =
            descriptor->instantiate(descriptor, kRates[in.byte() % 8], "/fuzz/Keyhold.lv2/", features);
        if (handle == nullptr) {
            return "instantiate failed";
        }
        frameTime = urids.map(LV2_ATOM__frameTime);
        chunk = urids.map(LV2_ATOM__Chunk);
        sequenceType = urids.map(LV2_ATOM__Sequence);
        for (std::uint32_t port = 0; port < 8; ++port) {
            connect(descriptor, handle, port);
        }
        descriptor->activate(handle);
        while (!in.empty() && failure.empty()) {
            switch (in.byte() % 8) {
            case 0:
                descriptor->deactivate(handle);
                descriptor->activate(handle);
                break;
            case 1:
                connect(descriptor, handle, in.byte() % 9); // 8 is no port of the plug-in's
                break;
            case 2:
                controls[in.byte() % 3] = in.rawFloat();
                break;
            default:
                runBlock(descriptor, handle);
                break;
            }
        }
        descriptor->deactivate(handle);
        descriptor->cleanup(handle);
        return failure;
    }

private:
    void connect(const LV2_Descriptor* descriptor, LV2_Handle handle, std::uint32_t port) {
        // Mostly connected, now and then left without a buffer.
        const bool none = in.byte() % 16 == 0;
        void* data = nullptr;
        if (port < 2) {
            data = inputs[port].data();
        } else if (port < 4) {
            data = outputs[port - 2].data();
        } else if (port == 4) {
            data = sequence.data();
        } else if (port < 8) {
            data = &controls[port - 5];
        }
        descriptor->connect_port(handle, port, none ? nullptr : data);
        connected[port < 8 ? port : 8] = !none;
    }

    std::uint32_t anyType() {
        switch (in.byte() % 4) {
        case 0:
        case 1:
            return 1; // midi:MidiEvent
        case 2:
            return chunk;
        default:
            return in.u32();
        }
    }

    std::int64_t anyTime(std::uint32_t frames, std::int64_t last) {
        switch (in.byte() % 8) {
        case 0:
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(in.u32()) << 32 | in.u32());
        case 1:
            return -static_cast<std::int64_t>(in.u16());
        default:
            return last + in.byte() % (frames + 1);
        }
    }

    // The block's sequence: events written whole, with any type, time and body; the sizes in the headers
    // may claim more than was written, and the sequence's own size may end inside an event.
    void fillSequence(std::uint32_t frames) {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(sequence.data());
        seq->atom.type = sequenceType;
        seq->body.unit = in.byte() % 8 == 0 ? in.byte() % 8 : frameTime;
        seq->body.pad = 0;
        auto* bytes = reinterpret_cast<std::uint8_t*>(&seq->body);
        std::size_t used = sizeof(LV2_Atom_Sequence_Body);
        const std::size_t capacity = sequence.size() * 8 - sizeof(LV2_Atom);
        const int count = in.byte() % 24;
        std::int64_t time = 0;
        for (int i = 0; i < count && used + sizeof(LV2_Atom_Event) + 16 <= capacity; ++i) {
            auto* event = reinterpret_cast<LV2_Atom_Event*>(bytes + used);
            time = anyTime(frames, time);
            event->time.frames = time;
            event->body.type = anyType();
            const std::uint32_t written = in.byte() % 17;
            event->body.size = in.byte() % 16 == 0 ? in.u32() : written;
            std::uint8_t* body = bytes + used + sizeof(LV2_Atom_Event);
            for (std::uint32_t b = 0; b < written; ++b) {
                body[b] = in.byte();
            }
            used += sizeof(LV2_Atom_Event) + lv2_atom_pad_size(written);
        }
        seq->atom.size = static_cast<std::uint32_t>(in.byte() % 16 == 0 ? in.u16() % (used + 1) : used);
    }

    void runBlock(const LV2_Descriptor* descriptor, LV2_Handle handle) {
        const std::uint32_t frames = in.byte() % 8 == 0 ? 16384 : in.u16() % 16385;
        fillSequence(frames);
        for (std::uint32_t i = 0; i < frames; ++i) {
            inputs[0][i] = static_cast<float>(static_cast<std::int8_t>(in.byte())) / 128.0f;
            inputs[1][i] = -inputs[0][i];
        }
        descriptor->run(handle, frames);
        if (!connected[2] || !connected[3]) {
            return;
        }
        for (std::uint32_t i = 0; i < frames; ++i) {
            if (!std::isfinite(outputs[0][i]) || !std::isfinite(outputs[1][i])) {
                failure = "finite input gave a sample that is not finite";
                return;
            }
        }
    }

    ByteReader in;
    UridMap urids;
    LV2_URID frameTime = 0, chunk = 0, sequenceType = 0;
    std::vector<float> inputs[2] = {std::vector<float>(16384), std::vector<float>(16384)};
    std::vector<float> outputs[2] = {std::vector<float>(16384), std::vector<float>(16384)};
    std::vector<std::uint64_t> sequence = std::vector<std::uint64_t>(kSequenceWords);
    float controls[3] = {3.0f, 0.0f, -120.0f};
    bool connected[9] = {};
    std::string failure;
};

} // namespace

std::string runLv2Script(const std::uint8_t* data, std::size_t size) {
    return Lv2Script(data, size).run();
}

} // namespace keyhold::fuzz
