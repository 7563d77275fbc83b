#include "host/plugin_instance.h"

namespace keyhold::host {

Vst2Instance::Vst2Instance(const std::string& path, audioMasterCallback callback) : libraryPath(path) {
    if (!library.load(path)) {
        std::string why = library.error();
        if (why.rfind(path + ": ", 0) == 0) {
            why.erase(0, path.size() + 2); // dlerror repeats the path
        }
        lastError = "cannot load the plug-in: " + why;
        return;
    }
    PluginEntryProc entry = library.entry("VSTPluginMain");
    if (entry == nullptr) {
        entry = library.entry("main");
    }
    AEffect* made = entry(callback);
    if (made == nullptr) {
        lastError = "the plug-in's entry point returned no effect";
        return;
    }
    if (made->magic != kEffectMagic || made->dispatcher == nullptr) {
        lastError = "the plug-in's entry point returned a record that is not an effect"; // not ours to close
        return;
    }
    fx = made;
    dispatch(fx, effOpen);
}

Vst2Instance::~Vst2Instance() {
    if (fx == nullptr) {
        return;
    }
    suspend();
    dispatch(fx, effClose);
}

void Vst2Instance::prepare(float sampleRate, int blockSize) {
    dispatch(fx, effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(fx, effSetBlockSize, 0, blockSize);
}

void Vst2Instance::setParameter(int index, float value) {
    if (fx->setParameter != nullptr) {
        fx->setParameter(fx, index, value);
    }
}

void Vst2Instance::resume() {
    dispatch(fx, effMainsChanged, 0, 1);
    running = true;
}

void Vst2Instance::suspend() {
    if (running) {
        dispatch(fx, effMainsChanged, 0, 0);
        running = false;
    }
}

std::string Vst2Instance::text(VstInt32 opcode, VstInt32 index) {
    // Far more room than the interface promises, so a plug-in that writes past its limit harms nothing.
    char buffer[512] = {};
    dispatch(fx, opcode, index, 0, buffer);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

VstIntPtr Vst2Instance::canDo(const char* capability) {
    return dispatch(fx, effCanDo, 0, 0, const_cast<char*>(capability));
}

} // namespace keyhold::host
