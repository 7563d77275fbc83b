#include "host/plugin_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace keyhold::host {

PluginLibrary::~PluginLibrary() {
    unload();
}

bool PluginLibrary::load(const std::string& path) {
    unload();
#ifdef _WIN32
    handle = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (handle == nullptr) {
        lastError = "cannot load library (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
#else
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        lastError = why != nullptr ? why : "cannot load library";
        return false;
    }
#endif
    if (entry("VSTPluginMain") == nullptr && entry("main") == nullptr) {
        lastError = "the library exports no plug-in entry point";
        unload();
        return false;
    }
    return true;
}

void PluginLibrary::unload() {
    if (handle == nullptr) {
        return;
    }
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
    handle = nullptr;
}

PluginEntryProc PluginLibrary::entry(const char* name) const {
    if (handle == nullptr) {
        return nullptr;
    }
#ifdef _WIN32
    // FARPROC has no parameters; going through void(*)() says the conversion is meant.
    FARPROC proc = GetProcAddress(reinterpret_cast<HMODULE>(handle), name);
    return reinterpret_cast<PluginEntryProc>(reinterpret_cast<void (*)()>(proc));
#else
    return reinterpret_cast<PluginEntryProc>(dlsym(handle, name));
#endif
}

} // namespace keyhold::host
