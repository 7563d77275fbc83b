// The audio path: the host's events turned into the core's MIDI intake and parameter stores, the block split
// at every parameter change so that each takes effect on its own sample. No allocation, lock or system call.
#include "clap/clap_plugin_instance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace keyhold::clap {

namespace {

bool isCoreEvent(const clap_event_header* event) {
    return event != nullptr && event->space_id == CLAP_CORE_EVENT_SPACE_ID;
}

// A velocity of 0..1 as a MIDI data byte, by the rule every format of Keyhold's follows: a note-on whose
// velocity is 0, negative or not a number is a note-off, as MIDI's note-on of velocity 0 is; any other keeps
// at least 1; above 1 counts as 1.
std::uint8_t midiVelocity(double velocity, bool noteOn) {
    if (!(velocity > 0.0)) {
        return 0;
    }
    if (velocity > 1.0) {
        velocity = 1.0;
    }
    // Rounded half away from zero, as lround would, without the library call: the fraction is exact.
    const double scaled = velocity * 127.0;
    auto byte = static_cast<long>(scaled);
    byte += scaled - static_cast<double>(byte) >= 0.5 ? 1 : 0;
    return static_cast<std::uint8_t>(noteOn && byte < 1 ? 1 : byte);
}

// One bit per channel whose samples are all 0 (either sign). [audio thread]
std::uint64_t silentChannels(float* const* channels, std::uint32_t count, std::uint32_t frames) {
    std::uint64_t mask = 0;
    for (std::uint32_t c = 0; c < count && c < 64; ++c) {
        const float* samples = channels[c];
        if (samples == nullptr) {
            continue;
        }
        std::uint32_t i = 0; // a sounding channel is told at its first sample, most often
        while (i < frames && samples[i] == 0.0f) {
            ++i;
        }
        mask |= i == frames ? std::uint64_t{1} << c : 0;
    }
    return mask;
}

// True when every sample is 0 (either sign), as for no samples; a sounding channel is told at its first
// sample, most often. [audio thread]
inline bool isSilent(const float* samples, std::uint32_t frames) {
    if (frames == 0) {
        return true;
    }
    if (samples[0] != 0.0f) {
        return false;
    }
    std::uint32_t i = 1;
    while (i < frames && samples[i] == 0.0f) {
        ++i;
    }
    return i == frames;
}

// Two channels, each with its samples.
bool isStereo(const clap_audio_buffer& buffer) {
    return buffer.channel_count >= 2 && buffer.data32 != nullptr && buffer.data32[0] != nullptr &&
           buffer.data32[1] != nullptr;
}

// The value a parameter event carries, as the core stores it; false for an event that changes nothing.
bool eventValue(const clap_event_header& event, std::int32_t* index, float* value) {
    if (event.type != CLAP_EVENT_PARAM_VALUE || event.size < sizeof(clap_event_param_value)) {
        return false;
    }
    const auto& change = reinterpret_cast<const clap_event_param_value&>(event);
    if (change.param_id >= kNumParams || std::isnan(change.value)) {
        return false;
    }
    // The declared range is 0..1; a host that sends more gets the nearest end.
    const double clamped = change.value < 0.0 ? 0.0 : change.value > 1.0 ? 1.0 : change.value;
    *index = static_cast<std::int32_t>(change.param_id);
    *value = static_cast<float>(clamped);
    return true;
}

} // namespace

bool GatePlugin::applyParameterEvent(const clap_event_header& event) {
    std::int32_t index = 0;
    float value = 0.0f;
    if (eventValue(event, &index, &value)) {
        core.setParameter(index, value);
    }
    return event.type == CLAP_EVENT_PARAM_VALUE;
}

void GatePlugin::queueParameterEvent(const clap_event_header& event) {
    std::int32_t index = 0;
    float value = 0.0f;
    if (eventValue(event, &index, &value)) {
        core.queueParameterChange(index, value,
                                  static_cast<std::int32_t>(std::min<std::uint32_t>(event.time, INT32_MAX)));
    }
}

void GatePlugin::sendEdits(const clap_output_events* out) {
    if (out == nullptr || out->try_push == nullptr) {
        return;
    }
    while (const Edit* edit = edits.front()) {
        const auto id = static_cast<clap_id>(edit->index);
        bool pushed;
        if (edit->kind == Edit::kValue) {
            clap_event_param_value event = {};
            event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = id;
            event.cookie = nullptr;
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = edit->value;
            pushed = out->try_push(out, &event.header);
        } else {
            clap_event_param_gesture event = {};
            const auto type =
                edit->kind == Edit::kBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
            event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
            event.param_id = id;
            pushed = out->try_push(out, &event.header);
        }
        if (!pushed) {
            return; // the rest goes out with the next flush or block
        }
        edits.pop();
    }
}

void GatePlugin::flush(const clap_input_events* in, const clap_output_events* out) {
    if (in != nullptr && in->size != nullptr && in->get != nullptr) {
        const std::uint32_t count = in->size(in);
        for (std::uint32_t i = 0; i < count; ++i) {
            const clap_event_header* event = in->get(in, i);
            if (isCoreEvent(event)) {
                applyParameterEvent(*event);
            }
        }
    }
    sendEdits(out);
}

// The host's note or MIDI event, as the core's MIDI intake takes it; anything else is left alone. Called
// for each of a block's events from process alone, and kept in its loop: a call per event costs as much as
// what most events need.
[[gnu::always_inline]] inline void GatePlugin::addNote(const clap_event_header& event) {
    const auto offset = static_cast<std::int32_t>(std::min<std::uint32_t>(event.time, INT32_MAX));
    if ((event.type == CLAP_EVENT_NOTE_ON || event.type == CLAP_EVENT_NOTE_OFF) &&
        event.size >= sizeof(clap_event_note)) {
        const auto& note = reinterpret_cast<const clap_event_note&>(event);
        // -1 is the wildcard port; any other port is not ours.
        if (note.port_index != 0 && note.port_index != -1) {
            return;
        }
        const bool on = event.type == CLAP_EVENT_NOTE_ON;
        // The gate's voices are keyed by note alone, in every format: a channel, wildcard or not, never
        // narrows which voice a note-off reaches.
        const std::int32_t channel = note.channel >= 0 && note.channel < 16 ? note.channel : 0;
        const std::uint8_t velocity = on ? midiVelocity(note.velocity, true) : 0;
        if (note.key >= 0 && note.key < HeldNotes::kKeys) {
            // A note-on of no velocity is a note-off (midiVelocity), and lets go of the key like one.
            if (velocity != 0) {
                held.press(note.key, note.note_id);
            } else {
                held.release(note.key);
            }
            core.addNote(note.key, velocity, channel, offset);
        } else if (note.key == -1 && !on) {
            // A note-off for every held key, or for those the note id names.
            for (int key = 0; key < HeldNotes::kKeys; ++key) {
                if (held.matches(key, note.note_id)) {
                    held.release(key);
                    core.addNote(key, 0, channel, offset);
                }
            }
        }
        // A note-on must name its key: a wildcard or out-of-range key names no voice.
    } else if (event.type == CLAP_EVENT_MIDI && event.size >= sizeof(clap_event_midi)) {
        const auto& midi = reinterpret_cast<const clap_event_midi&>(event);
        if (midi.port_index != 0) {
            return; // the one note port is 0
        }
        trackMidi(midi.data[0], midi.data[1], midi.data[2]);
        core.addMidiMessage(midi.data[0], midi.data[1], midi.data[2], offset);
    }
}

void GatePlugin::trackMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const std::uint8_t kind = status & 0xF0;
    if (data1 >= HeldNotes::kKeys) {
        return;
    }
    if (kind == 0x90 && data2 != 0) {
        held.press(data1, -1);
    } else if (kind == 0x80 || kind == 0x90) {
        held.release(data1);
    } else if (kind == 0xB0 && data1 == 123) {
        held.releaseAll();
    }
}

clap_process_status GatePlugin::process(const clap_process& process) {
    const clap_input_events* in = process.in_events;
    const bool haveEvents = in != nullptr && in->size != nullptr && in->get != nullptr;
    const bool haveAudio = process.audio_inputs_count >= 1 && process.audio_outputs_count >= 1 &&
                           process.audio_inputs != nullptr && process.audio_outputs != nullptr &&
                           isStereo(process.audio_inputs[0]) && isStereo(process.audio_outputs[0]);
    if (!haveAudio) {
        // Nothing to render into: whatever output channels there are fall silent, the parameters still
        // follow the host, the notes are dropped.
        for (std::uint32_t port = 0; process.audio_outputs != nullptr && port < process.audio_outputs_count;
             ++port) {
            clap_audio_buffer& out = process.audio_outputs[port];
            for (std::uint32_t c = 0; out.data32 != nullptr && c < out.channel_count; ++c) {
                if (out.data32[c] != nullptr) {
                    std::fill_n(out.data32[c], process.frames_count, 0.0f);
                }
            }
            out.constant_mask = out.data32 != nullptr ? silentChannels(out.data32, out.channel_count, 0) : 0;
        }
        flush(in, process.out_events);
        return CLAP_PROCESS_ERROR;
    }
    if (edits.front() != nullptr) { // the panel's edits, rarely any: no call without them
        sendEdits(process.out_events);
    }

    // The host's events, read once: the notes enter the core's MIDI intake, each parameter change the
    // core's queue, which splits the block so that the change acts from its own sample on (before the
    // notes of that sample).
    const std::uint32_t count = haveEvents ? in->size(in) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header* event = in->get(in, i);
        if (!isCoreEvent(event)) {
            continue;
        }
        if (event->type == CLAP_EVENT_PARAM_VALUE) {
            queueParameterEvent(*event);
        } else {
            addNote(*event);
        }
    }
    float* const* inputs = process.audio_inputs[0].data32;
    float* const* outputs = process.audio_outputs[0].data32;
    const std::uint32_t frames = process.frames_count;
    core.renderReplacingWithChanges(inputs[0], inputs[1], outputs[0], outputs[1],
                                    static_cast<std::int32_t>(std::min<std::uint32_t>(frames, INT32_MAX)));

    process.audio_outputs[0].constant_mask = (isSilent(outputs[0], frames) ? std::uint64_t{1} : 0) |
                                             (isSilent(outputs[1], frames) ? std::uint64_t{2} : 0);
    // At rest the gate's output is the input times the floor, and rendering changes nothing: with the floor
    // at its silent end the output stays 0 until the next event; otherwise it is quiet while the input is.
    if (!core.isAtRest()) {
        return CLAP_PROCESS_CONTINUE;
    }
    return core.floorGain() == 0.0f ? CLAP_PROCESS_SLEEP : CLAP_PROCESS_CONTINUE_IF_NOT_QUIET;
}

} // namespace keyhold::clap
