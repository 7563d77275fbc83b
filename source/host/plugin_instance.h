// One plug-in instance driven the way a host drives it: the library loaded, the effect built through its
// entry point and opened, told the sample rate and block size, resumed, and suspended and closed at the end.
// The render tool and the host-level tests load the plug-in through it.
#pragma once

#include "host/plugin_library.h"
#include "vst2/abi/vst_abi.h"

#include <string>

namespace keyhold::host {

class Vst2Instance {
public:
    // Loads the library and builds one effect that calls `callback`; when the library does not load, has no
    // entry point, or the entry returns null or a record that is not an effect, ok() is false and error()
    // says which. [UI thread]
    Vst2Instance(const std::string& libraryPath, audioMasterCallback callback);
    Vst2Instance(const Vst2Instance&) = delete;
    Vst2Instance& operator=(const Vst2Instance&) = delete;
    // Suspends the effect if it runs, then closes it. [UI thread]
    ~Vst2Instance();

    bool ok() const { return fx != nullptr; }
    const std::string& error() const { return lastError; }
    AEffect* effect() const { return fx; }
    const std::string& path() const { return libraryPath; }

    // [UI thread]
    void prepare(float sampleRate, int blockSize);
    // [any thread]
    void setParameter(int index, float value);
    // [UI thread]
    void resume();
    void suspend();

    // A text the plug-in writes into a host buffer (name, vendor, parameter texts...). [UI thread]
    std::string text(VstInt32 opcode, VstInt32 index = 0);
    VstIntPtr canDo(const char* capability);

private:
    std::string libraryPath;
    PluginLibrary library;
    AEffect* fx = nullptr;
    bool running = false;
    std::string lastError;
};

} // namespace keyhold::host
