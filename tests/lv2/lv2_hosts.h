// Two hosts side by side for the LV2 tests: the bundle loaded through lilv by its URI, as LV2 hosts load it,
// and the VST 2 module loaded through its entry point, as the reference that every render must equal.
#pragma once

#include "lv2/port_values.h"
#include "vst2_reference.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keyhold::lv2::testing {

struct MidiMessage {
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
    std::int64_t frame; // may lie outside the block, or out of order
};

// A URID map of the plainest kind: URIs numbered from 1 as they are first asked for.
class UridMap {
public:
    LV2_URID map(const char* uri);
    LV2_URID_Map* feature() { return &record; }

private:
    static LV2_URID callback(LV2_URID_Map_Handle handle, const char* uri);
    std::vector<std::string> uris;
    LV2_URID_Map record{this, &callback};
};

// An atom sequence as a host fills one for a block: events appended as given, not sorted.
class SequenceBuffer {
public:
    explicit SequenceBuffer(std::uint32_t sequenceType, std::size_t capacity = 1 << 20);
    void clear();
    void addMidi(const MidiMessage& message);
    // Any event: a type, a time and a body of `size` bytes.
    void addEvent(std::int64_t frame, std::uint32_t type, const void* body, std::uint32_t size);
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(storage.data()); }
    void setMidiType(std::uint32_t type) { midiType = type; }

private:
    std::vector<std::uint64_t> storage;
    std::uint32_t midiType = 0;
};

// The lilv world with the bundle loaded from LV2_PATH (set by the test's environment).
class Lv2World {
public:
    Lv2World();
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world() const { return lilvWorld; }
    // The plug-in found by its URI, or null.
    const LilvPlugin* plugin() const;
    LilvNode* uri(const char* text) const { return lilv_new_uri(lilvWorld, text); }

private:
    LilvWorld* lilvWorld;
};

// One instance of the bundle's plug-in, its control ports and MIDI sequence owned here.
class Lv2Gate {
public:
    // features: null for the usual set (urid:map), or exactly the list given.
    Lv2Gate(const Lv2World& world, double sampleRate, const LV2_Feature* const* features = nullptr);
    ~Lv2Gate();
    Lv2Gate(const Lv2Gate&) = delete;
    Lv2Gate& operator=(const Lv2Gate&) = delete;

    bool isValid() const { return instance != nullptr; }
    UridMap& urids() { return uridMap; }
    SequenceBuffer& events() { return sequence; }
    void setControl(std::int32_t parameter, float portValue) { controls[parameter] = portValue; }
    // Connects the audio ports (null leaves one unconnected) and the rest, and runs one block.
    void run(const float* in0, const float* in1, float* out0, float* out1, std::uint32_t frames);
    void disconnectControl(std::int32_t parameter);
    void disconnectMidi();
    // What the last run left on the gate light's output ports, kPortGate and kPortNoteOns.
    float lightPort(std::uint32_t port) const { return lightPorts[port - kPortGate]; }
    void activate();
    void deactivate();

private:
    UridMap uridMap;
    LV2_Feature mapFeature;
    const LV2_Feature* defaultFeatures[2];
    SequenceBuffer sequence;
    float controls[3] = {};
    float lightPorts[2] = {-1.0f, -1.0f};
    bool controlConnected[3] = {true, true, true};
    bool midiConnected = true;
    LilvInstance* instance = nullptr;
    bool active = false;
};

// The VST 2 reference of the cross-format tests (tests/support) with the LV2 tests' messages, whose frames
// are held to the offsets a VST 2 event can carry.
class VstGate {
public:
    explicit VstGate(float sampleRate);

    bool isValid() const { return reference.has_value(); }
    void setParameter(std::int32_t index, float value) { reference->setParameter(index, value); }
    void suspend() { reference->suspend(); }
    void resume() { reference->resume(); }
    void run(const std::vector<MidiMessage>& messages, const float* in0, const float* in1, float* out0,
             float* out1, std::int32_t frames);

private:
    std::optional<keyhold::testing::Vst2Reference> reference;
};

// The library of the plug-in's UI, opened from the binary lilv names for it, as an LV2 UI host opens it.
class Lv2UiLibrary {
public:
    explicit Lv2UiLibrary(const Lv2World& world);
    ~Lv2UiLibrary();
    Lv2UiLibrary(const Lv2UiLibrary&) = delete;
    Lv2UiLibrary& operator=(const Lv2UiLibrary&) = delete;

    // False, with error() saying why, when the world names no UI or its library or entry cannot be found.
    bool isValid() const { return entry != nullptr; }
    const std::string& error() const { return lastError; }
    // The library's lv2ui_descriptor(index).
    const LV2UI_Descriptor* descriptor(std::uint32_t index) const { return entry(index); }

private:
    void* library = nullptr;
    LV2UI_DescriptorFunction entry = nullptr;
    std::string lastError;
};

} // namespace keyhold::lv2::testing
