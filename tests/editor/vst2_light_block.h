// One block of the gate-light script as a VST 2 host plays it: the notes through effProcessEvents, then 512
// frames of a constant input through processReplacing.
#pragma once

#include "gate_light_script.h"
#include "host/plugin_library.h"
#include "vst_event_list.h"

#include <vector>

namespace keyhold::testing {

inline void playVst2LightBlock(AEffect* effect, const std::vector<NoteMessage>& notes) {
    std::vector<MidiMessage> midi;
    for (const NoteMessage& note : notes) {
        midi.push_back({note.status, note.data1, note.data2, note.offset});
    }
    VstEventList list(midi);
    host::dispatch(effect, effProcessEvents, 0, 0, list.get());
    std::vector<float> in(512, 0.25f), out0(512), out1(512);
    float* inputs[] = {in.data(), in.data()};
    float* outputs[] = {out0.data(), out1.data()};
    effect->processReplacing(effect, inputs, outputs, 512);
}

} // namespace keyhold::testing
