// The reference every cross-format test holds its format against: the VST 2 module, loaded through its
// exported entry as keyhold-render loads it (host::Vst2Instance), given the sample rate and resumed, then
// driven block by block as a VST 2 host drives it: the block's MIDI events through effProcessEvents, then
// processReplacing.
#pragma once

#include "host/plugin_instance.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keyhold::testing {

// One MIDI message for the reference: its bytes at a sample offset of the block.
struct MidiBytes {
    std::int32_t offset;
    std::uint8_t status, data1, data2;
};

class Vst2Reference {
public:
    // Loads the module and opens one instance at the rate, switched on; throws std::runtime_error saying why
    // when the module does not load or makes no effect.
    Vst2Reference(const std::string& path, float sampleRate);
    Vst2Reference(const Vst2Reference&) = delete;
    Vst2Reference& operator=(const Vst2Reference&) = delete;

    // Always true once constructed; kept for tests that check the reference before they use it.
    bool isValid() const { return instance.ok(); }

    void setParameter(std::int32_t index, float value);
    float getParameter(std::int32_t index);
    // effGetParamName / effGetParamLabel / effGetParamDisplay.
    std::string parameterText(std::int32_t opcode, std::int32_t index);

    // effMainsChanged 0 and 1: the engine's suspend and resume.
    void suspend();
    void resume();
    void suspendAndResume();
    // Switched off, given the new rate and switched on again, as a host changes the rate.
    void changeSampleRate(float sampleRate);

    // Sends the events (an empty list when there are none), then processReplacing over `frames` samples of
    // the buffers from `start` on.
    void render(const std::vector<MidiBytes>& events, const float* const* in, float* const* out,
                std::int32_t start, std::int32_t frames);

    // Opens the editor in `parent` (an HWND or an X11 window id), idles it once and answers its child window
    // (Windows) or null.
    void* openEditor(void* parent);
    void closeEditor();

private:
    host::Vst2Instance instance;
};

} // namespace keyhold::testing
