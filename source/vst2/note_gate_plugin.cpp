#include "vst2/note_gate_plugin.h"

#include "vst2/process_state.h"

namespace keyhold {

NoteGatePlugin::NoteGatePlugin(audioMasterCallback audioMaster, EditorFactory makeEditor)
    : NoteGateEffect(audioMaster) {
    const EditorCreation created = makeEditor(*this);
    if (created.editor != nullptr) {
        setEditor(created.editor);
        core.setParameterObserver(created.observer);
    }
    if (created.failed) {
        outOfMemory.store(true, std::memory_order_relaxed);
    }
}

NoteGatePlugin::~NoteGatePlugin() {
    // The editor outlives this object (the interface's base deletes it last): it hears nothing more.
    core.setParameterObserver(nullptr);
}

} // namespace keyhold
