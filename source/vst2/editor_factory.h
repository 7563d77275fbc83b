// Where the effect gets its editor from: the one place that knows which editor this build has.
#pragma once

#include "core/gate_core.h"
#include "vst2/abi/aeff_editor.h"

#include <cstddef>

namespace keyhold {

class NoteGateEffect;
class NoteGateEditor;

struct EditorCreation {
    AEffEditor* editor = nullptr;          // owned by the effect once stored
    bool failed = false;                   // the build has an editor but it could not be made
    ParameterObserver* observer = nullptr; // told of every parameter change; the panel editor itself

    EditorCreation() = default;
    EditorCreation(std::nullptr_t, bool failed) : failed(failed) {}
    // An editor that needs no word of parameter changes.
    EditorCreation(AEffEditor* editor, bool failed) : editor(editor), failed(failed) {}
    // The panel editor, which follows every parameter change.
    EditorCreation(NoteGateEditor* editor, bool failed);
};

using EditorFactory = EditorCreation (*)(NoteGateEffect& effect);

// The editor of this build. [UI thread]
EditorCreation createNoteGateEditor(NoteGateEffect& effect);

} // namespace keyhold
