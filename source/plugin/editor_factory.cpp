#include "plugin/editor_factory.h"

namespace keyhold {

// This build has no editor window: the effect goes without one, which is not a failure.
EditorCreation createNoteGateEditor(NoteGateEffect&) {
    return {};
}

void forwardParameterToEditor(AEffEditor&, VstInt32, float) {}

} // namespace keyhold
