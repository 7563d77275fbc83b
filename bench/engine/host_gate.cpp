#include "host_gate.h"

#include "version_only_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace keyhold::bench {

HostGate::HostGate(const char* path) {
    if (!library.load(path)) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, library.error().c_str());
        std::exit(1);
    }
    effect = library.entry()(host::versionOnlyHost);
    if (effect == nullptr) {
        std::fprintf(stderr, "the plug-in gave no effect\n");
        std::exit(1);
    }
    host::dispatch(effect, effOpen);
    host::dispatch(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    host::dispatch(effect, effSetBlockSize, 0, 4096);
    host::dispatch(effect, effMainsChanged, 0, 1);
    setEvents(nullptr, 0);
}

HostGate::~HostGate() {
    host::dispatch(effect, effMainsChanged, 0, 0);
    host::dispatch(effect, effClose);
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
