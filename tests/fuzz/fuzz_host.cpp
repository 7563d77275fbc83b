#include "fuzz_host.h"

#include "vst2/note_gate_entry.h"

namespace keyhold::fuzz {

namespace {

VstIntPtr VST_CALL answer(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterWantMidi:
        return 1;
    default:
        return 0;
    }
}

EditorCreation noEditor(NoteGateEffect&) {
    return {};
}

} // namespace

AEffect* openEffect() {
    AEffect* effect = createNoteGateInstance(answer, noEditor);
    if (effect != nullptr) {
        dispatch(effect, effOpen);
    }
    return effect;
}

void closeEffect(AEffect* effect) {
    dispatch(effect, effClose);
}

} // namespace keyhold::fuzz
