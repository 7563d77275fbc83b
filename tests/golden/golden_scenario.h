// A long, varied host session driven through a loaded plug-in, reduced to a fingerprint of every output bit.
#pragma once

#include "vst2/abi/vst_abi.h"

#include <cstdint>

namespace keyhold::golden {

enum class ProcessCall { replacing, accumulating, alternating };

struct Scenario {
    const char* name;
    float sampleRate;
    std::uint32_t seed;
    ProcessCall call;
};

struct Fingerprint {
    std::uint64_t hash = 0;     // FNV-1a over the bit patterns of every output sample, left then right
    std::uint32_t frames = 0;   // frames rendered in all
    std::uint32_t nonZero = 0;  // output samples that are not +0.0
    std::uint32_t lastLeft = 0; // bits of the session's last left sample
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// Runs the scenario on a freshly made effect (the caller closes it afterwards).
Fingerprint renderScenario(AEffect* effect, const Scenario& scenario);

} // namespace keyhold::golden
