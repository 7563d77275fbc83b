// A plug-in entry whose editor can never be made, for testing what a host then sees.
#include "vst2/note_gate_entry.h"

namespace {
keyhold::EditorCreation failToCreateEditor(keyhold::NoteGateEffect&) {
    return {nullptr, true};
}
} // namespace

KEYHOLD_ENTRY AEffect* VST_CALL VSTPluginMain(audioMasterCallback audioMaster) {
    return keyhold::createNoteGateInstance(audioMaster, failToCreateEditor);
}
