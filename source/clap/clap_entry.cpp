// The library's one export, clap_entry, its factory of one plug-in, and that plug-in's descriptor.
#include "clap/abi/clap_abi.h"
#include "clap/clap_plugin_instance.h"
#include "keyhold/version.h"

#include <cstring>

#ifdef _WIN32
#define KEYHOLD_CLAP_EXPORT // the .def file names the export
#else
#define KEYHOLD_CLAP_EXPORT __attribute__((visibility("default")))
#endif

namespace keyhold::clap {

namespace {

const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO,
                                 CLAP_PLUGIN_FEATURE_GATE, nullptr};

const clap_plugin_factory kFactory = {
    // [any thread]
    [](const clap_plugin_factory*) -> std::uint32_t { return 1; },
    // [any thread]
    [](const clap_plugin_factory*, std::uint32_t index) -> const clap_plugin_descriptor* {
        return index == 0 ? &kDescriptor : nullptr;
    },
    // [UI thread], as the host creates every instance there
    [](const clap_plugin_factory*, const clap_host* host, const char* id) -> const clap_plugin* {
        if (host == nullptr || !clap_version_is_compatible(host->clap_version) || id == nullptr ||
            std::strcmp(id, kDescriptor.id) != 0) {
            return nullptr;
        }
        return GatePlugin::create(host);
    },
};

} // namespace

const clap_plugin_descriptor kDescriptor = {
    CLAP_VERSION_OURS, KEYHOLD_CLAP_ID,     KEYHOLD_NAME, KEYHOLD_VENDOR, KEYHOLD_WEB_LINK, "", "",
    KEYHOLD_VERSION,   KEYHOLD_DESCRIPTION, kFeatures,
};

} // namespace keyhold::clap

using namespace keyhold::clap;

// The library holds no process-wide state to set up or tear down, so init and deinit may come any number of
// times.
extern "C" KEYHOLD_CLAP_EXPORT const clap_plugin_entry clap_entry = {
    CLAP_VERSION_OURS,
    [](const char*) { return true; },   // [any thread]
    []() {},                            // [any thread]
    [](const char* id) -> const void* { // [any thread]
        return id != nullptr && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
    },
};
