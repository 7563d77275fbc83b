// The effect as a host gets it: NoteGateEffect with its editor.
#pragma once

#include "plugin/editor_factory.h"
#include "plugin/note_gate_effect.h"

namespace keyhold {

class NoteGatePlugin : public NoteGateEffect {
public:
    // Sets outOfMemory when the editor cannot be made.
    explicit NoteGatePlugin(audioMasterCallback audioMaster, EditorFactory makeEditor = createNoteGateEditor);
    ~NoteGatePlugin() override;

    // Stores the value, then passes it to the editor, whatever the index. [any thread]
    void setParameter(VstInt32 index, float value) override;
};

} // namespace keyhold
