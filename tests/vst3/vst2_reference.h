// The reference every VST3 render is held against: the VST 2 plug-in through the shared reference of the
// cross-format tests (tests/support), in the VST3 tests' terms: notes rather than MIDI bytes, and a failed
// load answered by open().
#pragma once

#include "support/vst2_reference.h"

#include <cstdint>
#include <optional>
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

    void setParameter(int index, float value) { reference->setParameter(index, value); }
    float parameter(int index) { return reference->getParameter(index); }
    // The notes' messages (in the order given), then processReplacing.
    void process(const float* const* in, float* const* out, std::int32_t frames,
                 const std::vector<Note>& notes);
    // effMainsChanged off and on again.
    void suspendAndResume() { reference->suspendAndResume(); }
    // Switched off, given the new rate and switched on again, as a host changes the rate.
    void changeSampleRate(float sampleRate) { reference->changeSampleRate(sampleRate); }

private:
    std::optional<testing::Vst2Reference> reference;
};

} // namespace keyhold::vst3test
