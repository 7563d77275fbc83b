// The reference side of the comparisons: the VST 2 build of Keyhold, loaded through its exported entry point
// and driven as a VST 2 host drives it, block by block with the block's MIDI events sent first.
#pragma once

#include "host/plugin_library.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keyhold::testing {

struct MidiBytes {
    std::int32_t offset;
    std::uint8_t status, data1, data2;
};

class Vst2Reference {
public:
    // Loads the library, opens an instance, sets the rate and resumes it; throws when it cannot.
    Vst2Reference(const std::string& path, float sampleRate);
    ~Vst2Reference();
    Vst2Reference(const Vst2Reference&) = delete;
    Vst2Reference& operator=(const Vst2Reference&) = delete;

    void setParameter(std::int32_t index, float value);
    // effMainsChanged 0 then 1: the engine's suspend, then resume.
    void suspendAndResume();
    // Switched off, given the new rate and switched on again, as a host changes the rate.
    void changeSampleRate(float sampleRate);
    float getParameter(std::int32_t index);
    std::string parameterText(std::int32_t opcode, std::int32_t index); // effGetParamName / Label / Display
    // Sends the events, then processReplacing over `frames` samples of the buffers from `start` on.
    void render(const std::vector<MidiBytes>& events, const float* const* in, float* const* out,
                std::int32_t start, std::int32_t frames);
    // Opens the editor in `parent` (an HWND or an X11 window id), idles it once and answers its child window
    // (Windows) or null.
    void* openEditor(void* parent);
    void closeEditor();

private:
    host::PluginLibrary library;
    AEffect* effect = nullptr;
};

} // namespace keyhold::testing
