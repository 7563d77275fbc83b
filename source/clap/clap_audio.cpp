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
    const long byte = std::lround(velocity * 127.0);
    return static_cast<std::uint8_t>(noteOn && byte < 1 ? 1 : byte);
}

} // namespace

bool GatePlugin::applyParameterEvent(const clap_event_header& event) {
    if (event.type != CLAP_EVENT_PARAM_VALUE || event.size < sizeof(clap_event_param_value)) {
        return false;
    }
    const auto& change = reinterpret_cast<const clap_event_param_value&>(event);
    if (change.param_id >= kNumParams || std::isnan(change.value)) {
        return true;
    }
    // The declared range is 0..1; a host that sends more gets the nearest end.
    const double value = change.value < 0.0 ? 0.0 : change.value > 1.0 ? 1.0 : change.value;
    core.setParameter(static_cast<std::int32_t>(change.param_id), static_cast<float>(value));
    return true;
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

void GatePlugin::addNotesBefore(const clap_input_events* in, std::uint32_t count, std::uint32_t* next,
                                std::uint32_t start, std::uint64_t end) {
    for (; *next < count; ++*next) {
        const clap_event_header* event = in->get(in, *next);
        if (event == nullptr) {
            continue;
        }
        if (event->time >= end) {
            return;
        }
        if (event->space_id != CLAP_CORE_EVENT_SPACE_ID) {
            continue;
        }
        // Events before `start` only come from a host that does not sort its list; the core clamps them.
        const auto offset = static_cast<std::int32_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(event->time) - start, INT32_MAX));
        if ((event->type == CLAP_EVENT_NOTE_ON || event->type == CLAP_EVENT_NOTE_OFF) &&
            event->size >= sizeof(clap_event_note)) {
            const auto& note = reinterpret_cast<const clap_event_note&>(*event);
            if (note.key < 0 || note.key > 127) {
                continue; // a wildcard key names no voice of the gate
            }
            const bool on = event->type == CLAP_EVENT_NOTE_ON;
            const auto channel =
                static_cast<std::uint8_t>(note.channel >= 0 && note.channel < 16 ? note.channel : 0);
            core.addMidiMessage(static_cast<std::uint8_t>((on ? 0x90 : 0x80) | channel),
                                static_cast<std::uint8_t>(note.key), midiVelocity(note.velocity, on), offset);
        } else if (event->type == CLAP_EVENT_MIDI && event->size >= sizeof(clap_event_midi)) {
            const auto& midi = reinterpret_cast<const clap_event_midi&>(*event);
            core.addMidiMessage(midi.data[0], midi.data[1], midi.data[2], offset);
        }
    }
}

clap_process_status GatePlugin::process(const clap_process& process) {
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
    sendEdits(process.out_events);

    float* const* inputs = process.audio_inputs[0].data32;
    float* const* outputs = process.audio_outputs[0].data32;
    const std::uint32_t frames = process.frames_count;
    auto render = [&](std::uint32_t from, std::uint32_t to) {
        core.sortEvents();
        core.renderReplacing(inputs[0] + from, inputs[1] + from, outputs[0] + from, outputs[1] + from,
                             static_cast<std::int32_t>(to - from));
    };

    const std::uint32_t count = haveEvents ? in->size(in) : 0;
    std::uint32_t nextNote = 0;
    std::uint32_t renderedTo = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header* event = in->get(in, i);
        if (!isCoreEvent(event) || event->type != CLAP_EVENT_PARAM_VALUE) {
            continue;
        }
        // A change acts from its own sample on: what lies before it is rendered with the old value first.
        const std::uint32_t at = event->time < frames ? event->time : frames;
        if (at > renderedTo) {
            addNotesBefore(in, count, &nextNote, renderedTo, at);
            render(renderedTo, at);
            renderedTo = at;
        }
        applyParameterEvent(*event);
    }
    addNotesBefore(in, count, &nextNote, renderedTo, std::numeric_limits<std::uint64_t>::max());
    render(renderedTo, frames); // also when empty: the core's event list must not outlive the block
    return CLAP_PROCESS_CONTINUE;
}

} // namespace keyhold::clap
