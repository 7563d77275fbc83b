#include "render/plugin_host.h"

#include "keyhold/install_dirs.h"

#include "render/render_error.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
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

// `relative` below `folder`, each leading "../" taking off one of folder's names, so that the tool names the
// plug-in as a user would ("/usr/lib/vst/Keyhold.so", not "/usr/bin/../lib/vst/Keyhold.so").
static std::string joinRelative(std::string folder, std::string relative) {
    while (relative.rfind("../", 0) == 0) {
        const std::size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos || folder.find_first_not_of('/') == std::string::npos) {
            break;
        }
        folder.erase(slash == 0 ? 1 : slash);
        relative.erase(0, 3);
    }
    return folder + (folder.back() == '/' ? "" : "/") + relative;
}

std::vector<std::string> pluginSearchPath() {
    std::vector<std::string> folders;
    const std::string beside = defaultPluginPath();
    folders.push_back(beside.substr(0, beside.size() - std::string("/Keyhold.so").size()));
    // Where an install puts the plug-in, relative to where it puts the tool: right for any prefix, chosen at
    // configure or at install time.
    folders.push_back(joinRelative(folders.back(), KEYHOLD_VST2_DIR_FROM_BIN));
    for (const char* variable : {"VST_PATH", "LXVST_PATH"}) {
        const char* value = std::getenv(variable);
        std::string list = value != nullptr ? value : "";
        std::size_t start = 0;
        while (start <= list.size() && !list.empty()) {
            const std::size_t colon = std::min(list.find(':', start), list.size());
            if (colon > start) {
                folders.push_back(list.substr(start, colon - start));
            }
            start = colon + 1;
        }
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folders.push_back(std::string(home) + "/.vst");
    }
    folders.push_back("/usr/local/lib/vst");
    folders.push_back("/usr/lib/vst");
    return folders;
}

std::string findPlugin() {
    const std::vector<std::string> folders = pluginSearchPath();
    std::string looked;
    for (const std::string& folder : folders) {
        const std::string candidate = folder + "/Keyhold.so";
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            return candidate;
        }
        looked += (looked.empty() ? "" : ", ") + folder;
    }
    throw RenderError("Keyhold.so not found (looked in " + looked + "); give it with --plugin PATH");
}

RenderPlugin::RenderPlugin(const std::string& path) : host::Vst2Instance(path, renderHostCallback) {
    if (!ok()) {
        throw RenderError(path, error());
    }
}

} // namespace keyhold::render
