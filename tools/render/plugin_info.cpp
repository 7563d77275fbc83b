#include "render/plugin_info.h"

#include "render/printable.h"
#include "render/render_job.h"

#include <cstdio>
#include <sstream>

namespace keyhold::render {
namespace {

// The capability texts hosts ask plug-ins about.
constexpr const char* kHostCapabilities[] = {
    "sendVstEvents",
    "sendVstMidiEvent",
    "receiveVstEvents",
    "receiveVstMidiEvent",
    "receiveVstTimeInfo",
    "offline",
    "midiProgramNames",
    "bypass",
    "plugAsChannelInsert",
    "plugAsSend",
    "mixDryWet",
    "noRealTime",
    "multipass",
    "metapass",
    "1in1out",
    "1in2out",
    "2in1out",
    "2in2out",
    "2in4out",
    "4in2out",
    "4in4out",
    "4in8out",
    "8in4out",
    "8in8out",
};

struct FlagName {
    VstInt32 bit;
    const char* name;
};
constexpr FlagName kFlagNames[] = {
    {effFlagsHasEditor, "editor"},
    {effFlagsCanMono, "mono-capable"},
    {effFlagsCanReplacing, "replacing"},
    {effFlagsProgramChunks, "program-chunks"},
    {effFlagsIsSynth, "synth"},
    {effFlagsNoSoundInStop, "no-sound-in-stop"},
    {effFlagsCanDoubleReplacing, "double-replacing"},
};

} // namespace

std::string fourCharText(VstInt32 id) {
    const auto bits = static_cast<std::uint32_t>(id);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits >> 24),
                                   static_cast<std::uint8_t>(bits >> 16),
                                   static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    return escapedAscii(bytes);
}

std::string describePlugin(RenderPlugin& plugin) {
    AEffect* fx = plugin.effect();
    std::ostringstream out;
    out << "library:        " << plugin.path() << "\n";
    out << "name:           " << plugin.text(effGetEffectName) << "\n";
    out << "vendor:         " << plugin.text(effGetVendorString) << "\n";
    out << "product:        " << plugin.text(effGetProductString) << "\n";
    out << "vendor version: " << host::dispatch(fx, effGetVendorVersion) << "\n";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(fx->uniqueID));
    out << "unique ID:      " << fourCharText(fx->uniqueID) << " (" << hex << ")\n";
    out << "version:        " << fx->version << "\n";
    out << "VST version:    " << host::dispatch(fx, effGetVstVersion) << "\n";
    out << "inputs:         " << fx->numInputs << "\n";
    out << "outputs:        " << fx->numOutputs << "\n";
    out << "initial delay:  " << fx->initialDelay << "\n";
    out << "flags:         ";
    bool anyFlag = false;
    for (const FlagName& flag : kFlagNames) {
        if (fx->flags & flag.bit) {
            out << " " << flag.name;
            anyFlag = true;
        }
    }
    out << (anyFlag ? "" : " none") << "\n";
    out << "programs:       " << fx->numPrograms << " (current: \"" << plugin.text(effGetProgramName)
        << "\")\n";
    out << "canDo:\n";
    for (const char* capability : kHostCapabilities) {
        const VstIntPtr answer = plugin.canDo(capability);
        out << "  " << capability << std::string(22 - std::string(capability).size(), ' ') << answer
            << (answer > 0   ? " (yes)"
                : answer < 0 ? " (no)"
                             : " (don't know)")
            << "\n";
    }
    out << "parameters:     " << fx->numParams << "\n";
    for (VstInt32 i = 0; i < fx->numParams; ++i) {
        const float value = fx->getParameter != nullptr ? fx->getParameter(fx, i) : 0.0f;
        char number[32];
        std::snprintf(number, sizeof number, "%.6f", static_cast<double>(value));
        out << "  " << i << ": " << plugin.text(effGetParamName, i) << " = "
            << plugin.text(effGetParamDisplay, i) << " " << plugin.text(effGetParamLabel, i) << " (value "
            << number << ")\n";
    }
    return out.str();
}

std::string describePluginJson(RenderPlugin& plugin) {
    AEffect* fx = plugin.effect();
    std::ostringstream out;
    out << "{\"library\": " << jsonString(plugin.path());
    out << ", \"name\": " << jsonString(plugin.text(effGetEffectName));
    out << ", \"vendor\": " << jsonString(plugin.text(effGetVendorString));
    out << ", \"product\": " << jsonString(plugin.text(effGetProductString));
    out << ", \"vendor_version\": " << host::dispatch(fx, effGetVendorVersion);
    out << ", \"unique_id\": " << jsonString(fourCharText(fx->uniqueID));
    out << ", \"unique_id_number\": " << static_cast<std::uint32_t>(fx->uniqueID);
    out << ", \"version\": " << fx->version;
    out << ", \"vst_version\": " << host::dispatch(fx, effGetVstVersion);
    out << ", \"inputs\": " << fx->numInputs << ", \"outputs\": " << fx->numOutputs;
    out << ", \"initial_delay\": " << fx->initialDelay;
    out << ", \"flags\": [";
    bool first = true;
    for (const FlagName& flag : kFlagNames) {
        if (fx->flags & flag.bit) {
            out << (first ? "" : ", ") << jsonString(flag.name);
            first = false;
        }
    }
    out << "], \"programs\": " << fx->numPrograms;
    out << ", \"program_name\": " << jsonString(plugin.text(effGetProgramName));
    out << ", \"can_do\": {";
    first = true;
    for (const char* capability : kHostCapabilities) {
        out << (first ? "" : ", ") << jsonString(capability) << ": " << plugin.canDo(capability);
        first = false;
    }
    out << "}, \"parameters\": [";
    for (VstInt32 i = 0; i < fx->numParams; ++i) {
        const float value = fx->getParameter != nullptr ? fx->getParameter(fx, i) : 0.0f;
        char number[32];
        std::snprintf(number, sizeof number, "%.6g", static_cast<double>(value));
        out << (i == 0 ? "" : ", ") << "{\"index\": " << i
            << ", \"name\": " << jsonString(plugin.text(effGetParamName, i))
            << ", \"display\": " << jsonString(plugin.text(effGetParamDisplay, i))
            << ", \"label\": " << jsonString(plugin.text(effGetParamLabel, i)) << ", \"value\": " << number
            << "}";
    }
    out << "]}\n";
    return out.str();
}

} // namespace keyhold::render
