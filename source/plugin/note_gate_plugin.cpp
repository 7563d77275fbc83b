#include "plugin/note_gate_plugin.h"

#include "plugin/process_state.h"

namespace keyhold {

NoteGatePlugin::NoteGatePlugin(audioMasterCallback audioMaster, EditorFactory makeEditor)
    : NoteGateEffect(audioMaster) {
    const EditorCreation created = makeEditor(*this);
    if (created.editor != nullptr) {
        setEditor(created.editor);
    }
    if (created.failed) {
        outOfMemory.store(true, std::memory_order_relaxed);
    }
}

NoteGatePlugin::~NoteGatePlugin() = default;

void NoteGatePlugin::setParameter(VstInt32 index, float value) {
    NoteGateEffect::setParameter(index, value);
    if (editor != nullptr) {
        forwardParameterToEditor(*editor, index, value);
    }
}

} // namespace keyhold
