#include "host_gate.h"

#include "version_only_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace keyhold::bench {

HostGate::HostGate(const char* path) : instance(path, host::versionOnlyHost), effect(instance.effect()) {
    if (!instance.ok()) {
        std::fprintf(stderr, "%s: %s\n", path, instance.error().c_str());
        std::exit(1);
    }
    instance.prepare(44100.0f, 4096);
    instance.resume();
    setEvents(nullptr, 0);
}

void HostGate::setEvents(const testing::MidiMessage* messages, int count) {
    midi.assign(static_cast<std::size_t>(count), VstMidiEvent{});
    recordBytes.assign(
        offsetof(VstEvents, events) + (static_cast<std::size_t>(count) + 2) * sizeof(VstEvent*), 0);
    VstEvents* header = record();
    header->numEvents = count;
    for (int i = 0; i < count; ++i) {
        VstMidiEvent& event = midi[static_cast<std::size_t>(i)];
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.deltaFrames = messages[i].deltaFrames;
        event.midiData[0] = static_cast<char>(messages[i].status);
        event.midiData[1] = static_cast<char>(messages[i].data1);
        event.midiData[2] = static_cast<char>(messages[i].data2);
        header->events[i] = reinterpret_cast<VstEvent*>(&event);
    }
}

} // namespace keyhold::bench
