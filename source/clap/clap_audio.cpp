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

// A velocity of 0..1 as a MIDI data byte. A note-on stays a note-on: the format gives a note-on of velocity
// 0 no note-off meaning, while MIDI would.
std::uint8_t midiVelocity(double velocity, bool noteOn) {
    if (!(velocity > 0.0)) {
        velocity = 0.0;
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

bool PluginInstance::applyParameterEvent(const clap_event_header& event) {
    std::int32_t index = 0;
    float value = 0.0f;
    if (eventValue(event, &index, &value)) {
        core.setParameter(index, value);
    }
    return event.type == CLAP_EVENT_PARAM_VALUE;
}

void PluginInstance::queueParameterEvent(const clap_event_header& event) {
    std::int32_t index = 0;
    float value = 0.0f;
    if (eventValue(event, &index, &value)) {
        core.queueParameterChange(index, value,
                                  static_cast<std::int32_t>(std::min<std::uint32_t>(event.time, INT32_MAX)));
    }
}

void PluginInstance::sendEdits(const clap_output_events* out) {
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

void PluginInstance::flush(const clap_input_events* in, const clap_output_events* out) {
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

// The host's note or MIDI event, as the core's MIDI intake takes it; anything else is left alone.
void PluginInstance::addNote(const clap_event_header& event) {
    const auto offset = static_cast<std::int32_t>(std::min<std::uint32_t>(event.time, INT32_MAX));
    if ((event.type == CLAP_EVENT_NOTE_ON || event.type == CLAP_EVENT_NOTE_OFF) &&
        event.size >= sizeof(clap_event_note)) {
        const auto& note = reinterpret_cast<const clap_event_note&>(event);
        if (note.key < 0 || note.key > 127) {
            return; // a wildcard key names no voice of the gate
        }
        const bool on = event.type == CLAP_EVENT_NOTE_ON;
        const std::int32_t channel = note.channel >= 0 && note.channel < 16 ? note.channel : 0;
        core.addNote(note.key, on ? midiVelocity(note.velocity, true) : 0, channel, offset);
    } else if (event.type == CLAP_EVENT_MIDI && event.size >= sizeof(clap_event_midi)) {
        const auto& midi = reinterpret_cast<const clap_event_midi&>(event);
        core.addMidiMessage(midi.data[0], midi.data[1], midi.data[2], offset);
    }
}

clap_process_status PluginInstance::process(const clap_process& process) {
    const clap_input_events* in = process.in_events;
    const bool haveEvents = in != nullptr && in->size != nullptr && in->get != nullptr;
    const bool haveAudio =
        process.audio_inputs_count >= 1 && process.audio_outputs_count >= 1 &&
        process.audio_inputs != nullptr && process.audio_outputs != nullptr &&
        process.audio_inputs[0].channel_count >= 2 && process.audio_outputs[0].channel_count >= 2 &&
        process.audio_inputs[0].data32 != nullptr && process.audio_outputs[0].data32 != nullptr;
    if (!haveAudio) {
        // Nothing to render into: the parameters still follow the host, the notes are dropped.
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
    core.renderReplacingWithChanges(
        inputs[0], inputs[1], outputs[0], outputs[1],
        static_cast<std::int32_t>(std::min<std::uint32_t>(process.frames_count, INT32_MAX)));
    return CLAP_PROCESS_CONTINUE;
}

} // namespace keyhold::clap
