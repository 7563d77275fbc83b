// A host's VstEvents record built from MIDI messages, as a host hands it to effProcessEvents.
#pragma once

#include "midi_message.h"
#include "vst2/abi/vst_abi.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace keyhold::testing {

class VstEventList {
public:
    VstEventList() { assign(nullptr, 0); }
    explicit VstEventList(const std::vector<MidiMessage>& messages) {
        assign(messages.data(), static_cast<int>(messages.size()));
    }

    // Makes the record anew from `count` messages; allocates, so call it outside an audio call.
    void assign(const MidiMessage* messages, int count) {
        const auto size = static_cast<std::size_t>(count);
        midi.assign(size, VstMidiEvent{});
        // Room for every pointer after the record's two-slot array.
        record.assign(offsetof(VstEvents, events) + (size + 2) * sizeof(VstEvent*), 0);
        auto* header = get();
        header->numEvents = count;
        for (std::size_t i = 0; i < size; ++i) {
            VstMidiEvent& event = midi[i];
            std::memset(&event, 0, sizeof event);
            event.type = kVstMidiType;
            event.byteSize = sizeof(VstMidiEvent);
            event.deltaFrames = messages[i].deltaFrames;
            event.midiData[0] = static_cast<char>(messages[i].status);
            event.midiData[1] = static_cast<char>(messages[i].data1);
            event.midiData[2] = static_cast<char>(messages[i].data2);
            header->events[i] = reinterpret_cast<VstEvent*>(&event);
        }
    }

    VstEvents* get() { return reinterpret_cast<VstEvents*>(record.data()); }
    VstMidiEvent& event(std::size_t index) { return midi[index]; }

private:
    std::vector<VstMidiEvent> midi;
    std::vector<unsigned char> record;
};

} // namespace keyhold::testing
