#include "vst2/note_gate_entry.h"

#include "vst2/note_gate_plugin.h"
#include "vst2/process_state.h"

#include <new>

namespace keyhold {

AEffect* createNoteGateInstance(audioMasterCallback audioMaster, EditorFactory makeEditor) {
    // Without a callback there is no host to ask or to answer.
    if (audioMaster == nullptr) {
        return nullptr;
    }
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
        return nullptr;
    }
    auto* plugin = new (std::nothrow) NoteGatePlugin(audioMaster, makeEditor);
    if (plugin == nullptr) {
        return nullptr;
    }
    if (outOfMemory.load(std::memory_order_relaxed) || !plugin->isReady()) {
        delete plugin;
        return nullptr;
    }
    return plugin->getAeffect();
}

} // namespace keyhold
