#include "lv2/port_values.h"

#include <cmath>

namespace keyhold::lv2 {

namespace {

float clampToRange(float value, const ControlPortRange& range) {
    if (!(value >= range.minimum)) { // NaN too
        return range.minimum;
    }
    return value > range.maximum ? range.maximum : value;
}

// The port value of a value in the row's units: silence, and anything the port cannot reach above it, is the
// port's silent end.
float portValueInUnits(const ParameterInfo& info, double units) {
    if (info.silentText != nullptr && units <= kFloorSilentDecibels) {
        return static_cast<float>(kFloorSilentDecibels);
    }
    return static_cast<float>(units);
}

} // namespace

ControlPortRange controlPortRange(std::int32_t index) {
    const ParameterInfo& info = kParameters[index];
    return {portValueInUnits(info, info.toUnits(info.minimum)),
            portValueInUnits(info, info.toUnits(info.maximum)), portValueForParameter(index, info.initial)};
}

float parameterForPortValue(std::int32_t index, float portValue) {
    const ParameterInfo& info = kParameters[index];
    const float value = clampToRange(portValue, controlPortRange(index));
    if (info.silentText != nullptr && value <= kFloorSilentDecibels) {
        return 0.0f;
    }
    return info.fromUnits(value);
}

float portValueForParameter(std::int32_t index, float value) {
    const ParameterInfo& info = kParameters[index];
    return portValueInUnits(info, info.toUnits(value));
}

} // namespace keyhold::lv2
