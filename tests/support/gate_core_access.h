// For tests: the plug-in core's inner state, to check it against the rules field by field.
#pragma once

#include "core/gate_core.h"

#include <atomic>

namespace keyhold {

struct GateCoreAccess {
    static GateState& state(GateCore& core) { return core.gate; }
    static std::atomic<float>& slope(GateCore& core) { return core.values[kSlope]; }
    static std::atomic<float>& floor(GateCore& core) { return core.values[kFloor]; }
    static char* programName(GateCore& core) { return core.name; }
};

} // namespace keyhold
