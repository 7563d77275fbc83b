/*
 * Plays a host that drives the plug-in through its CLAP interface, with the fuzzer's bytes
 * choosing the calls and their arguments. runClapScript hands the input to a ClapScript, whose run
 * method creates and activates the plug-in, takes steps until the bytes run out or a check fails,
 * and then tears it down. The flags for active and processing follow the plug-in's lifecycle and
 * decide which calls a step may make. Events and state data may be nonsense, but the audio input
 * is finite, so a refused block or a non-finite output sample counts as a failure.
 */
#include "format_scripts.h"

#include "byte_reader.h"
#include "clap/abi/clap_abi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Refers to the plug-in's own exported entry, linked in directly, so no bundle is loaded and the
// path given to init is only a name.
extern "C" const keyhold::clap::clap_plugin_entry clap_entry;

namespace keyhold::fuzz {

namespace {

using namespace keyhold::clap;

// One slot per event, as large as any event record the plug-in reads, so that a header that claims more
// than its type needs never sends the plug-in past the slot.
union EventSlot {
    clap_event_header header;
    clap_event_note note;
    clap_event_midi midi;
    clap_event_param_value param;
    std::uint8_t bytes[64];
};

// The list's context points back at this object, so a copied or moved Events would still read the
// original's slots. Both users therefore make one locally and fill it in place. Pointers handed
// out stay valid only until the slots change.
struct Events {
    std::vector<EventSlot> slots;
    clap_input_events record{
        this,
        [](const clap_input_events* list) {
            return static_cast<std::uint32_t>(static_cast<Events*>(list->ctx)->slots.size());
        },
        [](const clap_input_events* list, std::uint32_t index) -> const clap_event_header* {
            const auto& slots = static_cast<Events*>(list->ctx)->slots;
            return index < slots.size() ? &slots[index].header : nullptr;
        }};
};

// Accepts and drops whatever the plug-in sends out, as a host without interest in it would.
const clap_output_events kNowhere = {
    nullptr, [](const clap_output_events*, const clap_event_header*) { return true; }};

// Offers no extensions and ignores every request, so the plug-in has to manage with the bare host
// interface.
const clap_host kHost = {{1, 2, 0},
                         nullptr,
                         "fuzz",
                         "keyhold",
                         "",
                         "1",
                         [](const clap_host*, const char*) -> const void* { return nullptr; },
                         [](const clap_host*) {},
                         [](const clap_host*) {},
                         [](const clap_host*) {}};

class ClapScript {
public:
    ClapScript(const std::uint8_t* data, std::size_t size) : in(data, size) {}

    std::string run() {
        if (!clap_entry.init("/fuzz/Keyhold.clap")) {
            return "clap_entry.init failed";
        }
        const auto* factory =
            static_cast<const clap_plugin_factory*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
        const clap_plugin* plugin =
            factory != nullptr
                ? factory->create_plugin(factory, &kHost, factory->get_plugin_descriptor(factory, 0)->id)
                : nullptr;
        if (plugin == nullptr || !plugin->init(plugin)) {
            clap_entry.deinit();
            return "the factory made no plug-in";
        }
        // CLAP allows extensions to be asked for only after init. Steps call through both
        // pointers, so the plug-in has to provide both.
        params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        activate(plugin);
        // Each step reads at least one byte, so the loop ends. A step cut short by the end of the
        // input finishes with zeros.
        while (!in.empty() && failure.empty()) {
            step(plugin);
        }
        // CLAP's order for taking down is stop, deactivate, destroy. This runs after a failed
        // check too, since a failure only ends the loop.
        if (active) {
            if (processing) {
                plugin->stop_processing(plugin);
            }
            plugin->deactivate(plugin);
        }
        plugin->destroy(plugin);
        clap_entry.deinit();
        return failure;
    }

private:
    void activate(const clap_plugin* plugin) {
        static const double kRates[] = {44100.0, 1000.0, 768000.0, 22050.5,
                                        96000.0, 8000.0, 192000.0, 48000.0};
        // Gives 1 to 16384 frames, which never exceeds the sample buffers. With no input left it
        // is one frame at 44100 Hz.
        maxFrames = 1 + in.u16() % 16384;
        active = plugin->activate(plugin, kRates[in.byte() % 8], 1, maxFrames);
        processing = active && plugin->start_processing(plugin);
    }

    // A quarter of the draws lie between 0 and 1, a quarter are any float, and half are any
    // double, so NaNs and infinities reach velocities and parameters.
    double anyValue() {
        switch (in.byte() % 4) {
        case 0:
            return static_cast<double>(in.byte()) / 255.0;
        case 1:
            return in.rawFloat();
        default: {
            double value;
            const std::uint64_t bits =
                static_cast<std::uint64_t>(in.u32()) | static_cast<std::uint64_t>(in.u32()) << 32;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        }
    }

    // Mixes the usual value with -1, CLAP's wildcard, with 0 to 255 and with any 16-bit number.
    // The caller's own byte for the usual value is read before the choice, whether or not it gets
    // used.
    std::int16_t anySmall(std::int16_t usual) {
        switch (in.byte() % 4) {
        case 0:
            return usual;
        case 1:
            return -1;
        case 2:
            return static_cast<std::int16_t>(in.byte());
        default:
            return static_cast<std::int16_t>(in.u16());
        }
    }

    void fillEvents(Events& events, std::uint32_t frames) {
        events.slots.clear();
        const int count = in.byte() % 24;
        std::uint32_t time = 0;
        for (int i = 0; i < count; ++i) {
            EventSlot slot;
            // Clears the whole slot, so fields that a case leaves unset and the bytes after a
            // short record are the same on every run of an input.
            std::memset(&slot, 0, sizeof slot);
            // One byte decides three things: the top bit a wild time, the next a random event
            // space, the low two the record. For example 0x42 is a parameter event in a random
            // space with an ordinary time.
            const std::uint8_t kind = in.byte();
            // Mostly in order and inside the block, as hosts send them; now and then not.
            time = kind & 0x80 ? in.u32() : time + in.byte() % (frames + 1);
            // Times add up from event to event, so even ordinary steps can run past the block's
            // end, and after a wild time the sum may wrap round.
            slot.header.time = time;
            slot.header.space_id = kind & 0x40 ? in.u16() : CLAP_CORE_EVENT_SPACE_ID;
            switch (kind % 4) {
            case 0:
                slot.header.type = in.byte() % 2 == 0 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF;
                slot.header.size = sizeof(clap_event_note);
                slot.note.note_id = in.byte() % 4 == 0 ? in.i32() : -1;
                slot.note.port_index = anySmall(0);
                slot.note.channel = anySmall(static_cast<std::int16_t>(in.byte() % 16));
                slot.note.key = anySmall(static_cast<std::int16_t>(in.byte() % 128));
                slot.note.velocity = anyValue();
                break;
            case 1:
                slot.header.type = CLAP_EVENT_MIDI;
                slot.header.size = sizeof(clap_event_midi);
                slot.midi.port_index = in.byte() % 4 == 0 ? in.u16() : 0;
                for (std::uint8_t& b : slot.midi.data) {
                    b = in.byte();
                }
                break;
            case 2:
                slot.header.type = CLAP_EVENT_PARAM_VALUE;
                slot.header.size = sizeof(clap_event_param_value);
                slot.param.param_id = in.byte() % 4 == 0 ? in.u32() : in.byte() % 4;
                slot.param.note_id = -1;
                slot.param.port_index = slot.param.channel = slot.param.key = -1;
                slot.param.value = anyValue();
                break;
            default: // any type and size, any bytes
                slot.header.type = in.u16();
                slot.header.size = in.byte();
                for (std::size_t b = sizeof slot.header; b < sizeof slot.bytes; ++b) {
                    slot.bytes[b] = in.byte();
                }
                break;
            }
            events.slots.push_back(slot);
        }
    }

    void process(const clap_plugin* plugin) {
        // One block in eight has the full length promised at activation; the others have 0 up to
        // that length, so empty blocks occur.
        const std::uint32_t frames = in.byte() % 8 == 0 ? maxFrames : in.u16() % (maxFrames + 1);
        Events events;
        fillEvents(events, frames);
        for (std::uint32_t i = 0; i < frames; ++i) {
            // Maps a byte to -1 up to 127/128; 0x80 gives -1, and the right channel then gets 1.
            inLeft[i] = static_cast<float>(static_cast<std::int8_t>(in.byte())) / 128.0f;
            inRight[i] = -inLeft[i];
        }
        // Half the blocks render in place. That overwrites the input, but each block refills the
        // frames it uses.
        const bool inPlace = in.byte() % 2 == 0;
        float* inputs[2] = {inLeft.data(), inRight.data()};
        float* outputs[2] = {inPlace ? inLeft.data() : outLeft.data(),
                             inPlace ? inRight.data() : outRight.data()};
        clap_audio_buffer input = {inputs, nullptr, 2, 0, 0};
        clap_audio_buffer output = {outputs, nullptr, 2, 0, 0};
        clap_process block = {};
        block.steady_time = -1;
        block.frames_count = frames;
        block.audio_inputs = &input;
        block.audio_outputs = &output;
        block.audio_inputs_count = 1;
        block.audio_outputs_count = 1;
        block.in_events = &events.record;
        block.out_events = &kNowhere;
        if (plugin->process(plugin, &block) == CLAP_PROCESS_ERROR) {
            failure = "process refused a complete block";
            return;
        }
        // Holds even after events have carried NaN or infinite values, so those must not reach the
        // sound.
        for (std::uint32_t i = 0; i < frames; ++i) {
            if (!std::isfinite(outputs[0][i]) || !std::isfinite(outputs[1][i])) {
                failure = "finite input gave a sample that is not finite";
                return;
            }
        }
    }

    void loadState(const clap_plugin* plugin) {
        std::vector<std::uint8_t> bytes(in.byte() % 72);
        for (std::uint8_t& b : bytes) {
            b = in.byte();
        }
        struct Stream {
            const std::vector<std::uint8_t>& bytes;
            std::size_t position;
            // At most 1 to 16 bytes are handed over per read, so the plug-in has to keep reading
            // until it gets 0, the end of the stream.
            std::size_t chunk;
        } stream{bytes, 0, 1 + in.byte() % 16u};
        const clap_istream reader = {
            &stream, [](const clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t {
                auto& self = *static_cast<Stream*>(s->ctx);
                std::size_t n = self.bytes.size() - self.position;
                n = std::min<std::size_t>({n, self.chunk, static_cast<std::size_t>(size)});
                if (n > 0) {
                    std::memcpy(buffer, self.bytes.data() + self.position, n);
                }
                self.position += n;
                return static_cast<std::int64_t>(n);
            }};
        state->load(plugin, &reader);
    }

    void step(const clap_plugin* plugin) {
        switch (in.byte() % 8) {
        case 0:
        case 1:
        case 2:
            if (processing) {
                process(plugin);
            }
            break;
        case 3: {
            // A flush with no audio, while not processing or in between blocks.
            Events events;
            fillEvents(events, 64);
            params->flush(plugin, &events.record, &kNowhere);
            break;
        }
        case 4:
            if (active) {
                plugin->reset(plugin);
            }
            break;
        // Restarts with a newly drawn rate and block length, which can change only while the
        // plug-in is inactive. If an earlier activation failed, this tries again.
        case 5:
            if (active) {
                if (processing) {
                    plugin->stop_processing(plugin);
                }
                plugin->deactivate(plugin);
                active = processing = false;
            }
            activate(plugin);
            break;
        case 6:
            // Switches processing on or off without deactivating; while it is off, the first three
            // choices do nothing.
            if (active) {
                if (processing) {
                    plugin->stop_processing(plugin);
                    processing = false;
                } else {
                    processing = plugin->start_processing(plugin);
                }
            }
            break;
        default:
            if (!active) {
                loadState(plugin);
            }
            break;
        }
    }

    ByteReader in;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_state* state = nullptr;
    std::uint32_t maxFrames = 0;
    bool active = false;
    bool processing = false;
    // As long as the largest block activate can choose; raising that limit means raising these
    // sizes too.
    std::vector<float> inLeft = std::vector<float>(16384), inRight = std::vector<float>(16384),
                       outLeft = std::vector<float>(16384), outRight = std::vector<float>(16384);
    std::string failure;
};

} // namespace

std::string runClapScript(const std::uint8_t* data, std::size_t size) {
    return ClapScript(data, size).run();
}

} // namespace keyhold::fuzz
