// The plug-in's entry around an editor whose window is scripted by the test host (see scripted_window.h).
#include "scripted_window.h"
#include "vst2/note_gate_editor.h"
#include "vst2/note_gate_effect.h"
#include "vst2/note_gate_entry.h"

namespace {

keyhold::EditorCreation makeScriptedEditor(keyhold::NoteGateEffect& effect) {
    return {new keyhold::NoteGateEditor(&effect, keyhold::testing::makeScriptedWindow), false};
}

} // namespace

KEYHOLD_ENTRY AEffect* VST_CALL VSTPluginMain(audioMasterCallback audioMaster) {
    return keyhold::createNoteGateInstance(audioMaster, makeScriptedEditor);
}
