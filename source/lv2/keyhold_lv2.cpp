// The plug-in as an LV2 host sees it: four audio ports, a MIDI sequence, three control ports and the gate
// light's two output ports around one GateCore. Everything here is translation; the sound is the core's.
#include "core/gate_core.h"
#include "lv2/bundle_identity.h"
#include "lv2/port_values.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

namespace keyhold::lv2 {

namespace {

struct Instance {
    GateCore core;
    LV2_URID midiEvent = 0;
    LV2_URID beatTime = 0;
    const float* inputs[2] = {};
    float* outputs[2] = {};
    const LV2_Atom_Sequence* midi = nullptr;
    const float* controls[kNumParams] = {};
    float* gate = nullptr; // the gate light's output ports, for the UI
    float* noteOns = nullptr;
    // Bit patterns of the control values last applied; a value that the host has not changed is not
    // converted again.
    std::uint32_t appliedControls[kNumParams] = {};
    bool controlsApplied[kNumParams] = {};
};

std::int32_t saturatedOffset(std::int64_t frames) {
    if (frames < INT32_MIN) {
        return INT32_MIN;
    }
    return frames > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(frames);
}

void applyControls(Instance& self) {
    for (std::int32_t index = 0; index < kNumParams; ++index) {
        const float* port = self.controls[index];
        if (port == nullptr) {
            continue; // an unconnected control keeps the value last applied
        }
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(*port);
        if (!self.controlsApplied[index] || bits != self.appliedControls[index]) {
            self.core.setParameter(index, parameterForPortValue(index, *port));
            self.appliedControls[index] = bits;
            self.controlsApplied[index] = true;
        }
    }
}

// Hands every complete MIDI message of the sequence to the core at its frame. Events of other types, and
// messages shorter than the three bytes of every message the gate reacts to, are skipped; times outside the
// block are the core's to clamp, and its sort keeps events of one time in arrival order.
void takeMidi(Instance& self) {
    const LV2_Atom_Sequence* sequence = self.midi;
    if (sequence == nullptr || sequence->atom.size < sizeof(LV2_Atom_Sequence_Body) ||
        (self.beatTime != 0 && sequence->body.unit == self.beatTime)) {
        return; // no frame times to place the events at
    }
    const auto* begin = reinterpret_cast<const std::uint8_t*>(&sequence->body);
    const std::uint8_t* const end = begin + sequence->atom.size;
    const std::uint8_t* cursor = begin + sizeof(LV2_Atom_Sequence_Body);
    while (cursor + sizeof(LV2_Atom_Event) <= end) {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(cursor);
        const std::uint8_t* body = cursor + sizeof(LV2_Atom_Event);
        if (event->body.size > static_cast<std::size_t>(end - body)) {
            break; // the event claims more than the sequence holds
        }
        if (event->body.type == self.midiEvent && event->body.size >= 3) {
            self.core.addMidiMessage(body[0], body[1], body[2], saturatedOffset(event->time.frames));
        }
        cursor = body + lv2_atom_pad_size(event->body.size);
    }
}

// The gate light's value on its two output ports, which hosts pass on to the UI. [audio thread]
void publishGateLight(Instance& self) {
    const std::uint32_t activity = self.core.gateActivity();
    if (self.gate != nullptr) {
        *self.gate = (activity & kGateSoundingBit) != 0 ? 1.0f : 0.0f;
    }
    if (self.noteOns != nullptr) {
        *self.noteOns = static_cast<float>((activity & kGateNoteOnMask) % kNoteOnPortModulus);
    }
}

// [any thread, never during run]
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) {
            map = static_cast<const LV2_URID_Map*>(features[i]->data);
        }
    }
    if (map == nullptr || map->map == nullptr) {
        return nullptr; // the MIDI event type cannot be recognised without it
    }
    auto* self = new (std::nothrow) Instance;
    if (self == nullptr || !self->core.isReady()) {
        delete self;
        return nullptr;
    }
    self->midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
    self->beatTime = map->map(map->handle, LV2_ATOM__beatTime);
    self->core.setSampleRate(static_cast<float>(sampleRate));
    return self;
}

// [audio thread]
void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
    auto& self = *static_cast<Instance*>(handle);
    switch (port) {
    case kPortInputLeft:
    case kPortInputRight:
        self.inputs[port - kPortInputLeft] = static_cast<const float*>(data);
        break;
    case kPortOutputLeft:
    case kPortOutputRight:
        self.outputs[port - kPortOutputLeft] = static_cast<float*>(data);
        break;
    case kPortMidiInput:
        self.midi = static_cast<const LV2_Atom_Sequence*>(data);
        break;
    case kPortGate:
        self.gate = static_cast<float*>(data);
        break;
    case kPortNoteOns:
        self.noteOns = static_cast<float*>(data);
        break;
    default:
        if (parameterForControlPort(port) >= 0) {
            self.controls[parameterForControlPort(port)] = static_cast<const float*>(data);
        }
        break;
    }
}

// [any thread, never during run] The core is built suspended: nothing to do to resume it.
void activate(LV2_Handle) {}

// [audio thread]
void run(LV2_Handle handle, std::uint32_t sampleCount) {
    auto& self = *static_cast<Instance*>(handle);
    applyControls(self);
    const auto frames = static_cast<std::int32_t>(sampleCount > INT32_MAX ? INT32_MAX : sampleCount);
    if (self.inputs[0] == nullptr || self.inputs[1] == nullptr || self.outputs[0] == nullptr ||
        self.outputs[1] == nullptr) {
        // A host that left an audio port unconnected gets silence on the others, and the gate stands still.
        for (float* output : self.outputs) {
            if (output != nullptr) {
                std::memset(output, 0, sizeof(float) * sampleCount);
            }
        }
        return;
    }
    takeMidi(self);
    self.core.sortEvents();
    self.core.renderReplacing(self.inputs[0], self.inputs[1], self.outputs[0], self.outputs[1], frames);
    publishGateLight(self);
}

// [any thread, never during run]
void deactivate(LV2_Handle handle) {
    static_cast<Instance*>(handle)->core.suspend();
}

// [any thread, never during run]
void cleanup(LV2_Handle handle) {
    delete static_cast<Instance*>(handle);
}

// [any thread]
const void* extensionData(const char*) {
    return nullptr;
}

const LV2_Descriptor kDescriptor = {
    KEYHOLD_LV2_URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

} // namespace

} // namespace keyhold::lv2

// [any thread]
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &keyhold::lv2::kDescriptor : nullptr;
}
