#include "render/parameter_units.h"

#include <cmath>

namespace keyhold::render {

float slopeFromMs(double ms) {
    return static_cast<float>(std::sqrt(ms / kMaxSlopeMs));
}

float floorFromDb(double db) {
    if (std::isinf(db) && db < 0) {
        return 0.0f;
    }
    return static_cast<float>(std::pow(10.0, db / 60.0));
}

} // namespace keyhold::render
