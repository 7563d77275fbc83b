#include "plugin/editor_factory.h"

#include "editor/note_gate_editor.h"
#include "plugin/note_gate_effect.h"

#include <new>

namespace keyhold {

EditorCreation createNoteGateEditor(NoteGateEffect& effect) {
    try {
        return {new NoteGateEditor(&effect), false};
    } catch (const std::bad_alloc&) {
        return {nullptr, true};
    }
}

void forwardParameterToEditor(AEffEditor& editor, VstInt32 index, float value) {
    // Factories in tests may hand the effect an editor of another kind.
    if (auto* guiEditor = dynamic_cast<toolkit::AEffGUIEditor*>(&editor)) {
        guiEditor->setParameter(index, value);
    }
}

} // namespace keyhold
