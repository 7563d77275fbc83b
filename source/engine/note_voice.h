// The state of one MIDI note number's gate.
#pragma once

#include <cstdint>

namespace keyhold {

struct NoteVoice {
    std::int32_t velocity;      // 1..127 while sounding, 0 when silent
    float levelFactor;          // set at note-on from velocity and influence
    std::int32_t attackLength;  // 0 when no attack runs
    std::int32_t attackPos;     // samples of the attack already played
    std::int32_t releaseLength; // 0 when no release is pending
    std::int32_t releasePos;    // samples of the release still to play
    float fadeStep;             // 1 / length of the ramp set up last
};

constexpr int kNumVoices = 128;

} // namespace keyhold
