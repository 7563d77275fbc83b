#include "format_scripts.h"

#include "byte_reader.h"
#include "vst3_host.h"

#include <cmath>
#include <cstring>
#include <vector>

extern "C" keyhold::vst3::IPluginFactory* KEYHOLD_VST3_CALL GetPluginFactory();

namespace keyhold::fuzz {

namespace {

using namespace keyhold::vst3;
using keyhold::vst3test::EventList;
using keyhold::vst3test::MemoryStream;
using keyhold::vst3test::ParameterChanges;
using keyhold::vst3test::Vst3Instance;

class Vst3Script {
public:
    Vst3Script(const std::uint8_t* data, std::size_t size) : in(data, size) {}

    std::string run() {
        IPluginFactory* factory = GetPluginFactory();
        {
            Vst3Instance plugin(factory);
            if (!plugin.ready()) {
                factory->release();
                return "the factory made no instance";
            }
            start(plugin);
            while (!in.empty() && failure.empty()) {
                step(plugin);
            }
        }
        factory->release();
        return failure;
    }

private:
    void start(Vst3Instance& plugin) {
        static const double kRates[] = {44100.0, 1000.0, 768000.0, 22050.5,
                                        96000.0, 8000.0, 192000.0, 48000.0};
        maxBlock = 1 + in.u16() % 16384;
        started = plugin.start(kRates[in.byte() % 8], maxBlock);
    }

    int32 anyOffset(int32 frames) {
        switch (in.byte() % 8) {
        case 0:
            return in.i32();
        case 1:
            return frames;
        default:
            return frames > 0 ? static_cast<int32>(in.u16() % static_cast<std::uint32_t>(frames)) : 0;
        }
    }

    double anyValue() {
        switch (in.byte() % 4) {
        case 0:
            return in.rawFloat();
        case 1: {
            double value;
            const std::uint64_t bits =
                static_cast<std::uint64_t>(in.u32()) | static_cast<std::uint64_t>(in.u32()) << 32;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        default:
            return static_cast<double>(in.byte()) / 255.0;
        }
    }

    void fillEvents(EventList& events, int32 frames) {
        const int count = in.byte() % 24;
        for (int i = 0; i < count; ++i) {
            Event event{};
            const std::uint8_t kind = in.byte();
            event.busIndex = kind & 0x80 ? in.i32() : 0;
            event.sampleOffset = anyOffset(frames);
            event.type = kind & 0x40 ? in.u16() : static_cast<uint16>(kind % 2);
            const auto small = [&](int usual) {
                return static_cast<int16>(in.byte() % 4 == 0 ? static_cast<int>(in.u16()) : usual);
            };
            if (event.type == Event::kNoteOffEvent) {
                event.noteOff.channel = small(in.byte() % 16);
                event.noteOff.pitch = small(in.byte() % 128);
                event.noteOff.velocity = static_cast<float>(anyValue());
                event.noteOff.noteId = -1;
            } else {
                event.noteOn.channel = small(in.byte() % 16);
                event.noteOn.pitch = small(in.byte() % 128);
                event.noteOn.velocity = static_cast<float>(anyValue());
                event.noteOn.noteId = -1;
            }
            events.events.push_back(event);
        }
    }

    void fillChanges(ParameterChanges& changes, int32 frames) {
        const int count = in.byte() % 16;
        for (int i = 0; i < count; ++i) {
            static const ParamID kIds[] = {0, 1, 2, 123};
            const std::uint8_t which = in.byte();
            const ParamID id = which < 240 ? kIds[which % 4] : in.u32();
            changes.add(id, anyOffset(frames), anyValue());
        }
    }

    void process(Vst3Instance& plugin) {
        const int32 frames = in.byte() % 8 == 0 ? maxBlock : static_cast<int32>(in.u16() % (maxBlock + 1));
        EventList events;
        ParameterChanges changes;
        fillEvents(events, frames);
        fillChanges(changes, frames);
        for (int32 i = 0; i < frames; ++i) {
            inLeft[i] = static_cast<float>(static_cast<std::int8_t>(in.byte())) / 128.0f;
            inRight[i] = -inLeft[i];
        }
        const bool inPlace = in.byte() % 2 == 0;
        const float* inputs[2] = {inLeft.data(), inRight.data()};
        float* outputs[2] = {inPlace ? inLeft.data() : outLeft.data(),
                             inPlace ? inRight.data() : outRight.data()};
        if (plugin.process(inputs, outputs, frames, in.byte() % 8 == 0 ? nullptr : &events,
                           in.byte() % 8 == 0 ? nullptr : &changes) != kResultOk) {
            failure = "process refused a complete block";
            return;
        }
        for (int32 i = 0; i < frames; ++i) {
            if (!std::isfinite(outputs[0][i]) || !std::isfinite(outputs[1][i])) {
                failure = "finite input gave a sample that is not finite";
                return;
            }
        }
        if (events.references() != 0 || changes.references() != 0) {
            failure = "the plug-in kept a reference to the block's lists";
        }
    }

    void setState(Vst3Instance& plugin) {
        std::vector<std::uint8_t> bytes(in.byte() % 72);
        for (std::uint8_t& b : bytes) {
            b = in.byte();
        }
        MemoryStream stream(bytes);
        stream.chunk = 1 + in.byte() % 16u;
        switch (in.byte() % 3) {
        case 0:
            plugin.component->setState(&stream);
            break;
        case 1:
            plugin.controller->setComponentState(&stream);
            break;
        default:
            plugin.controller->setState(&stream);
            break;
        }
    }

    void step(Vst3Instance& plugin) {
        switch (in.byte() % 6) {
        case 0:
        case 1:
        case 2:
            if (started) {
                process(plugin);
            }
            break;
        case 3:
            if (started) {
                plugin.processor->setProcessing(false);
                plugin.component->setActive(false);
            }
            start(plugin);
            break;
        case 4:
            plugin.controller->setParamNormalized(in.byte() % 4 == 3 ? 123 : in.byte() % 3, anyValue());
            break;
        default:
            setState(plugin);
            break;
        }
    }

    ByteReader in;
    int32 maxBlock = 0;
    bool started = false;
    std::vector<float> inLeft = std::vector<float>(16384), inRight = std::vector<float>(16384),
                       outLeft = std::vector<float>(16384), outRight = std::vector<float>(16384);
    std::string failure;
};

} // namespace

std::string runVst3Script(const std::uint8_t* data, std::size_t size) {
    return Vst3Script(data, size).run();
}

} // namespace keyhold::fuzz
