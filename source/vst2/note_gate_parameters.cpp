// The three parameters as a VST 2 host reads them: the core's values and the table's names, labels and
// value texts.
#include "vst2/note_gate_effect.h"

#include <cstring>

namespace keyhold {

void NoteGateEffect::setParameter(VstInt32 index, float value) {
    core.setParameter(index, value);
}

float NoteGateEffect::getParameter(VstInt32 index) {
    return core.getParameter(index);
}

void NoteGateEffect::getParameterName(VstInt32 index, char* text) {
    if (isParameterIndex(index)) {
        std::strcpy(text, kParameters[index].name);
    }
}

void NoteGateEffect::getParameterLabel(VstInt32 index, char* label) {
    if (isParameterIndex(index)) {
        std::strcpy(label, kParameters[index].label);
    }
}

void NoteGateEffect::getParameterDisplay(VstInt32 index, char* text) {
    if (isParameterIndex(index)) {
        formatHostValue(index, core.getParameter(index), text);
    }
}

} // namespace keyhold
