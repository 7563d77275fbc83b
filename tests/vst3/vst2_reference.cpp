#include "vst2_reference.h"

#include "version_only_host.h"

#include <cstddef>
#include <cstring>

namespace keyhold::vst3test {

using host::dispatch;

bool Vst2Reference::open(const std::string& path, float sampleRate) {
    if (!library.load(path)) {
        return false;
    }
    effect = library.entry("VSTPluginMain")(&host::versionOnlyHost);
    if (effect == nullptr) {
        return false;
    }
    dispatch(effect, effOpen);
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effect, effMainsChanged, 0, 1);
    return true;
}

Vst2Reference::~Vst2Reference() {
    if (effect != nullptr) {
        dispatch(effect, effMainsChanged, 0, 0);
        dispatch(effect, effClose);
    }
}

void Vst2Reference::setParameter(int index, float value) {
    effect->setParameter(effect, index, value);
}

void Vst2Reference::changeSampleRate(float sampleRate) {
    dispatch(effect, effMainsChanged, 0, 0);
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effect, effMainsChanged, 0, 1);
}

float Vst2Reference::parameter(int index) {
    return effect->getParameter(effect, index);
}

void Vst2Reference::process(const float* const* in, float* const* out, std::int32_t frames,
                            const std::vector<Note>& notes) {
    if (!notes.empty()) {
        std::vector<VstMidiEvent> midi(notes.size());
        std::vector<unsigned char> record(offsetof(VstEvents, events) +
                                          (notes.size() + 1) * sizeof(VstEvent*));
        auto* header = reinterpret_cast<VstEvents*>(record.data());
        header->numEvents = static_cast<VstInt32>(notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            VstMidiEvent& event = midi[i];
            std::memset(&event, 0, sizeof event);
            event.type = kVstMidiType;
            event.byteSize = sizeof(VstMidiEvent);
            event.deltaFrames = notes[i].offset;
            if (notes[i].allNotesOff) {
                event.midiData[0] = static_cast<char>(0xB0 | notes[i].channel);
                event.midiData[1] = 123;
                event.midiData[2] = 0;
            } else {
                event.midiData[0] = static_cast<char>((notes[i].on ? 0x90 : 0x80) | notes[i].channel);
                event.midiData[1] = static_cast<char>(notes[i].pitch);
                event.midiData[2] = static_cast<char>(notes[i].on ? notes[i].velocity : 0);
            }
            header->events[i] = reinterpret_cast<VstEvent*>(&event);
        }
        dispatch(effect, effProcessEvents, 0, 0, header);
    }
    effect->processReplacing(effect, const_cast<float**>(in), const_cast<float**>(out), frames);
}

void Vst2Reference::suspendAndResume() {
    dispatch(effect, effMainsChanged, 0, 0);
    dispatch(effect, effMainsChanged, 0, 1);
}

} // namespace keyhold::vst3test
