#include "vst2/editor_factory.h"

#include "vst2/note_gate_editor.h"
#include "vst2/note_gate_effect.h"

#include <new>

namespace keyhold {

EditorCreation::EditorCreation(NoteGateEditor* editor, bool failed)
    : editor(editor), failed(failed), observer(editor) {}

EditorCreation createNoteGateEditor(NoteGateEffect& effect) {
    try {
        return {new NoteGateEditor(&effect), false};
    } catch (const std::bad_alloc&) {
        return {nullptr, true};
    }
}

} // namespace keyhold
