// What the library's entry point does, with the editor factory as a parameter so that tests can build the
// same entry around another one.
#pragma once

#include "vst2/abi/vst_abi.h"
#include "vst2/editor_factory.h"

// Declares a library's exported entry point.
#ifdef _WIN32
#define KEYHOLD_ENTRY extern "C"
#else
#define KEYHOLD_ENTRY extern "C" __attribute__((visibility("default")))
#endif

namespace keyhold {

// Asks the host for its version, builds one effect and returns its record; null when the host refuses, when
// memory runs out, or once an editor has failed in this process. [UI thread]
AEffect* createNoteGateInstance(audioMasterCallback audioMaster, EditorFactory makeEditor);

} // namespace keyhold
