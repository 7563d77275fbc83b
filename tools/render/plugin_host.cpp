#include "render/plugin_host.h"

#include "render/render_error.h"

#include <climits>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace keyhold::render {

VstIntPtr VST_CALL renderHostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterWantMidi:
        return 1;
    default:
        return 0; // no time info, no automation recording, nothing else
    }
}

std::string defaultPluginPath() {
    std::vector<char> buffer(PATH_MAX + 1, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), PATH_MAX);
    if (length <= 0) {
        return "Keyhold.so";
    }
    std::string exe(buffer.data(), static_cast<std::size_t>(length));
    const std::size_t slash = exe.find_last_of('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/Keyhold.so";
}

PluginInstance::PluginInstance(const std::string& path) : libraryPath(path) {
    if (!library.load(path)) {
        std::string why = library.error();
        if (why.rfind(path + ": ", 0) == 0) {
            why.erase(0, path.size() + 2); // dlerror repeats the path
        }
        throw RenderError(path, "cannot load the plug-in: " + why);
    }
    host::PluginEntryProc entry = library.entry("VSTPluginMain");
    if (entry == nullptr) {
        entry = library.entry("main");
    }
    fx = entry(renderHostCallback);
    if (fx == nullptr) {
        throw RenderError(path, "the plug-in's entry point returned no effect");
    }
    if (fx->magic != kEffectMagic || fx->dispatcher == nullptr) {
        fx = nullptr; // not ours to close
        throw RenderError(path, "the plug-in's entry point returned a record that is not an effect");
    }
    host::dispatch(fx, effOpen);
}

PluginInstance::~PluginInstance() {
    if (fx == nullptr) {
        return;
    }
    suspend();
    host::dispatch(fx, effClose);
}

void PluginInstance::prepare(float sampleRate, int blockSize) {
    host::dispatch(fx, effSetSampleRate, 0, 0, nullptr, sampleRate);
    host::dispatch(fx, effSetBlockSize, 0, blockSize);
}

void PluginInstance::setParameter(int index, float value) {
    if (fx->setParameter != nullptr) {
        fx->setParameter(fx, index, value);
    }
}

void PluginInstance::resume() {
    host::dispatch(fx, effMainsChanged, 0, 1);
    running = true;
}

void PluginInstance::suspend() {
    if (running) {
        host::dispatch(fx, effMainsChanged, 0, 0);
        running = false;
    }
}

std::string PluginInstance::text(VstInt32 opcode, VstInt32 index) {
    // Far more room than the interface promises, so a plug-in that writes past its limit harms nothing.
    char buffer[512] = {};
    host::dispatch(fx, opcode, index, 0, buffer);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

VstIntPtr PluginInstance::canDo(const char* capability) {
    return host::dispatch(fx, effCanDo, 0, 0, const_cast<char*>(capability));
}

} // namespace keyhold::render
