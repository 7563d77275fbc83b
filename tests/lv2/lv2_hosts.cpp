#include "lv2_hosts.h"

#include "lv2/bundle_identity.h"
#include "lv2/port_values.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace keyhold::lv2::testing {

LV2_URID UridMap::map(const char* uri) {
    const auto found = std::find(uris.begin(), uris.end(), uri);
    if (found != uris.end()) {
        return static_cast<LV2_URID>(found - uris.begin() + 1);
    }
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

LV2_URID UridMap::callback(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<UridMap*>(handle)->map(uri);
}

SequenceBuffer::SequenceBuffer(std::uint32_t sequenceType, std::size_t capacity)
    : storage(capacity / sizeof(std::uint64_t)) {
    sequence()->atom.type = sequenceType;
    clear();
}

void SequenceBuffer::clear() {
    sequence()->atom.size = sizeof(LV2_Atom_Sequence_Body);
    sequence()->body.unit = 0;
    sequence()->body.pad = 0;
}

void SequenceBuffer::addMidi(const MidiMessage& message) {
    const std::uint8_t bytes[3] = {message.status, message.data1, message.data2};
    addEvent(message.frame, midiType, bytes, 3);
}

void SequenceBuffer::addEvent(std::int64_t frame, std::uint32_t type, const void* body, std::uint32_t size) {
    LV2_Atom_Sequence* seq = sequence();
    if (sizeof(LV2_Atom) + seq->atom.size + sizeof(LV2_Atom_Event) + lv2_atom_pad_size(size) >
        storage.size() * sizeof(std::uint64_t)) {
        std::abort(); // a test asked for more than it made room for
    }
    auto* event =
        reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<std::uint8_t*>(&seq->body) + seq->atom.size);
    event->time.frames = frame;
    event->body.type = type;
    event->body.size = size;
    std::memcpy(event + 1, body, size);
    seq->atom.size += static_cast<std::uint32_t>(sizeof(LV2_Atom_Event) + lv2_atom_pad_size(size));
}

Lv2World::Lv2World() : lilvWorld(lilv_world_new()) {
    lilv_world_load_all(lilvWorld);
}

Lv2World::~Lv2World() {
    lilv_world_free(lilvWorld);
}

const LilvPlugin* Lv2World::plugin() const {
    LilvNode* node = uri(KEYHOLD_LV2_URI);
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lilvWorld), node);
    lilv_node_free(node);
    return found;
}

Lv2Gate::Lv2Gate(const Lv2World& world, double sampleRate, const LV2_Feature* const* features)
    : mapFeature{LV2_URID__map, uridMap.feature()}, defaultFeatures{&mapFeature, nullptr},
      sequence(uridMap.map(LV2_ATOM__Sequence)) {
    sequence.setMidiType(uridMap.map(LV2_MIDI__MidiEvent));
    for (std::int32_t index = 0; index < kNumParams; ++index) {
        controls[index] = controlPortRange(index).defaultValue;
    }
    if (const LilvPlugin* plugin = world.plugin(); plugin != nullptr) {
        instance =
            lilv_plugin_instantiate(plugin, sampleRate, features != nullptr ? features : defaultFeatures);
    }
    if (instance != nullptr) {
        activate();
    }
}

Lv2Gate::~Lv2Gate() {
    if (instance != nullptr) {
        deactivate();
        lilv_instance_free(instance);
    }
}

void Lv2Gate::activate() {
    lilv_instance_activate(instance);
    active = true;
}

void Lv2Gate::deactivate() {
    if (active) {
        lilv_instance_deactivate(instance);
        active = false;
    }
}

void Lv2Gate::disconnectControl(std::int32_t parameter) {
    controlConnected[parameter] = false;
}

void Lv2Gate::disconnectMidi() {
    midiConnected = false;
}

void Lv2Gate::run(const float* in0, const float* in1, float* out0, float* out1, std::uint32_t frames) {
    lilv_instance_connect_port(instance, kPortInputLeft, const_cast<float*>(in0));
    lilv_instance_connect_port(instance, kPortInputRight, const_cast<float*>(in1));
    lilv_instance_connect_port(instance, kPortOutputLeft, out0);
    lilv_instance_connect_port(instance, kPortOutputRight, out1);
    lilv_instance_connect_port(instance, kPortMidiInput, midiConnected ? sequence.sequence() : nullptr);
    for (std::int32_t index = 0; index < kNumParams; ++index) {
        lilv_instance_connect_port(instance, controlPortForParameter(index),
                                   controlConnected[index] ? &controls[index] : nullptr);
    }
    lilv_instance_connect_port(instance, kPortGate, &lightPorts[0]);
    lilv_instance_connect_port(instance, kPortNoteOns, &lightPorts[1]);
    lilv_instance_run(instance, frames);
}

VstGate::VstGate(float sampleRate) {
    try {
        reference.emplace(KEYHOLD_PLUGIN_PATH, sampleRate);
    } catch (const std::runtime_error&) {
        // isValid() says so
    }
}

void VstGate::run(const std::vector<MidiMessage>& messages, const float* in0, const float* in1, float* out0,
                  float* out1, std::int32_t frames) {
    std::vector<keyhold::testing::MidiBytes> events;
    for (const MidiMessage& message : messages) {
        events.push_back(
            {static_cast<std::int32_t>(std::clamp<std::int64_t>(message.frame, INT32_MIN, INT32_MAX)),
             message.status, message.data1, message.data2});
    }
    const float* in[] = {in0, in1};
    float* out[] = {out0, out1};
    reference->render(events, in, out, 0, frames);
}

Lv2UiLibrary::Lv2UiLibrary(const Lv2World& world) {
    if (world.plugin() == nullptr) {
        lastError = "the plug-in is not in the world";
        return;
    }
    LilvUIs* uis = lilv_plugin_get_uis(world.plugin());
    if (lilv_uis_size(uis) == 0) {
        lilv_uis_free(uis);
        lastError = "the plug-in names no UI";
        return;
    }
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    library = binary != nullptr ? dlopen(binary, RTLD_NOW | RTLD_LOCAL) : nullptr;
    lilv_free(binary);
    lilv_uis_free(uis);
    if (library == nullptr) {
        const char* why = dlerror();
        lastError = why != nullptr ? why : "the UI's library does not load";
        return;
    }
    entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
    if (entry == nullptr) {
        lastError = "the UI's library exports no lv2ui_descriptor";
    }
}

Lv2UiLibrary::~Lv2UiLibrary() {
    if (library != nullptr) {
        dlclose(library);
    }
}

} // namespace keyhold::lv2::testing
