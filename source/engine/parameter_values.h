// Parameter values the effect, its editor and the test gates share.
#pragma once

#include <cmath>

namespace keyhold {

// The slope's initial and default value: a 3 ms ramp on the square-law scale.
inline float initialSlope() {
    return static_cast<float>(std::sqrt(static_cast<double>(0.001f)));
}

// The floor parameter as the gain the renderer applies: the value cubed. [any thread]
inline float floorGainForFloor(float floor) {
    const double level = floor;
    return static_cast<float>(level * level * level);
}

} // namespace keyhold
