// The renderer's side of hosting the plug-in: its host callback, where it finds the plug-in by default, and
// the shared plug-in instance reporting failures as the renderer does.
#pragma once

#include "host/plugin_instance.h"
#include "vst2/abi/vst_abi.h"

#include <string>
#include <vector>

namespace keyhold::render {

// The host callback: answers what a plain offline host knows (version 2.4, MIDI wanted, no time info).
// [any thread]
VstIntPtr VST_CALL renderHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                      void* ptr, float opt);

// Keyhold.so in the folder of the running executable.
std::string defaultPluginPath();

// Where the tool looks for Keyhold.so, in order: beside itself, the folder the install puts it in, then the
// VST search path (each folder of VST_PATH, then of LXVST_PATH, ~/.vst, /usr/local/lib/vst, /usr/lib/vst).
std::vector<std::string> pluginSearchPath();
// The first Keyhold.so on that path; throws RenderError listing the folders when there is none.
std::string findPlugin();

// The shared host-side instance, for the renderer: a plug-in that cannot be built is a RenderError.
class RenderPlugin : public host::Vst2Instance {
public:
    // Throws RenderError naming the library when it does not load, has no entry point, returns null or
    // returns a record that is not an effect.
    explicit RenderPlugin(const std::string& libraryPath);
};

} // namespace keyhold::render
