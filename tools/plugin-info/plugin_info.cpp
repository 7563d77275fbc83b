// Loads a VST 2 module the way a host's plug-in scanner does and prints what the scanner would record, one
// "key=value" line each, so that scripts can compare the real hosts' reports with the plug-in's own answers.
#include "host/plugin_library.h"
#include "host/recording_host.h"

#include <cstdio>
#include <string>

namespace {

using keyhold::host::dispatch;

std::string text(AEffect* effect, VstInt32 opcode, VstInt32 index = 0) {
    char buffer[256] = {};
    dispatch(effect, opcode, index, 0, buffer);
    return buffer;
}

std::string fourCharText(VstInt32 code) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((static_cast<std::uint32_t>(code) >> shift) & 0xFF);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: keyhold-plugin-info PLUGIN.so\n");
        return 2;
    }
    keyhold::host::PluginLibrary library;
    if (!library.load(argv[1])) {
        std::fprintf(stderr, "keyhold-plugin-info: %s\n", library.error().c_str());
        return 1;
    }
    keyhold::host::RecordingHost host;
    AEffect* effect = library.entry("main")(keyhold::host::RecordingHost::callback());
    if (effect == nullptr || effect->magic != kEffectMagic) {
        std::fprintf(stderr, "keyhold-plugin-info: the entry point made no effect\n");
        return 1;
    }
    dispatch(effect, effOpen);
    std::printf("name=%s\n", text(effect, effGetEffectName).c_str());
    std::printf("vendor=%s\n", text(effect, effGetVendorString).c_str());
    std::printf("product=%s\n", text(effect, effGetProductString).c_str());
    std::printf("unique_id=%s\n", fourCharText(effect->uniqueID).c_str());
    std::printf("version=%d\n", effect->version);
    std::printf("inputs=%d\n", effect->numInputs);
    std::printf("outputs=%d\n", effect->numOutputs);
    char midi[] = "receiveVstMidiEvent";
    std::printf("midi_input=%d\n", dispatch(effect, effCanDo, 0, 0, midi) == 1 ? 1 : 0);
    std::printf("editor=%d\n", (effect->flags & effFlagsHasEditor) != 0 ? 1 : 0);
    std::printf("params=%d\n", effect->numParams);
    for (VstInt32 index = 0; index < effect->numParams; ++index) {
        std::printf("param%d=%s\n", index, text(effect, effGetParamName, index).c_str());
    }
    dispatch(effect, effClose);
    return 0;
}
