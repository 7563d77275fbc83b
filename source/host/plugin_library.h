// Host side: loads a plug-in library the way a host does and hands out the record its entry point returns.
#pragma once

#include "vst2/abi/vst_abi.h"

#include <string>

namespace keyhold::host {

using PluginEntryProc = AEffect*(VST_CALL*)(audioMasterCallback);

class PluginLibrary {
public:
    PluginLibrary() = default;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    ~PluginLibrary();

    // Loads the library; false with error() set when it cannot be loaded or exports no entry point.
    bool load(const std::string& path);
    void unload();

    // The entry point under the name a host asks for: "VSTPluginMain" or "main".
    PluginEntryProc entry(const char* name = "VSTPluginMain") const;
    const std::string& error() const { return lastError; }

private:
    void* handle = nullptr;
    std::string lastError;
};

// Calls the effect's dispatcher; a shorthand that keeps host code readable.
inline VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                          void* ptr = nullptr, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

} // namespace keyhold::host
