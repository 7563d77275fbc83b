// The effect as a host gets it: NoteGateEffect with its editor.
#pragma once

#include "vst2/editor_factory.h"
#include "vst2/note_gate_effect.h"

namespace keyhold {

class NoteGatePlugin : public NoteGateEffect {
public:
    // Sets outOfMemory when the editor cannot be made. From here on every parameter stored reaches the editor
    // after the store, whatever the index.
    explicit NoteGatePlugin(audioMasterCallback audioMaster, EditorFactory makeEditor = createNoteGateEditor);
    ~NoteGatePlugin() override;
};

} // namespace keyhold
