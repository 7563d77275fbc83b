// The reference every VST3 render is held against: the VST 2 plug-in (Keyhold.so, loaded through its
// exported entry as a host does), driven with the same values, notes and blocks.
#pragma once

#include "host/plugin_library.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keyhold::vst3test {

// One MIDI note message at a sample offset of its block; or, with allNotesOff, a controller 123 (value 0) on
// its channel, whatever `on`, `pitch` and `velocity` say.
struct Note {
    std::int32_t offset;
    bool on;
    int pitch;
    int velocity; // note-on only
    int channel = 0;
    bool allNotesOff = false;
};

class Vst2Reference {
public:
    // Loads the library and opens an instance at the sample rate, switched on.
    bool open(const std::string& library, float sampleRate);
    ~Vst2Reference();

    void setParameter(int index, float value);
    float parameter(int index);
    // effProcessEvents with the messages (in the order given), then processReplacing.
    void process(const float* const* in, float* const* out, std::int32_t frames,
                 const std::vector<Note>& notes);
    // effMainsChanged off and on again.
    void suspendAndResume();
    // Switched off, given the new rate and switched on again, as a host changes the rate.
    void changeSampleRate(float sampleRate);

private:
    host::PluginLibrary library;
    AEffect* effect = nullptr;
};

} // namespace keyhold::vst3test
