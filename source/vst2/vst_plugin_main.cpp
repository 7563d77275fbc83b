// The library's entry. Exported as VSTPluginMain and, by the linker, also as main: C++ cannot define a
// function main of this type, and no object may define main if test programs are to link the effect.
#include "vst2/editor_factory.h"
#include "vst2/note_gate_entry.h"

// [UI thread]
KEYHOLD_ENTRY AEffect* VST_CALL VSTPluginMain(audioMasterCallback audioMaster) {
    return keyhold::createNoteGateInstance(audioMaster, keyhold::createNoteGateEditor);
}
