// Where the effect gets its editor from: the one place that knows which editor this build has.
#pragma once

#include "vst/aeff_editor.h"

namespace keyhold {

class NoteGateEffect;

struct EditorCreation {
    AEffEditor* editor = nullptr; // owned by the effect once stored
    bool failed = false;          // the build has an editor but it could not be made
};

using EditorFactory = EditorCreation (*)(NoteGateEffect& effect);

// The editor of this build. [UI thread]
EditorCreation createNoteGateEditor(NoteGateEffect& effect);

// Hands a parameter change to an editor that createNoteGateEditor made. [any thread]
void forwardParameterToEditor(AEffEditor& editor, VstInt32 index, float value);

} // namespace keyhold
