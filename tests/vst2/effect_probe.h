// Opens the effect's state, which lives in its plug-in core, to the tests, under the effect's field names.
#pragma once

#include "engine/gate_constants.h"
#include "gate_core_access.h"
#include "vst2/note_gate_effect.h"

namespace keyhold::testing {

// The members are references and pointers into the live core, not copies, so a test's write is
// seen by the effect at once. They are bound after the base is constructed, when the core exists.
class EffectProbe : public NoteGateEffect {
public:
    explicit EffectProbe(audioMasterCallback audioMaster) : NoteGateEffect(audioMaster) {}

    // Must stay declared before the members initialised from it, since members are initialised in
    // declaration order.
    GateState& state = GateCoreAccess::state(core);
    std::atomic<float>& slope = GateCoreAccess::slope(core);
    std::atomic<float>& velocityInfluence = state.velocityInfluence;
    std::atomic<float>& floor = GateCoreAccess::floor(core);
    std::atomic<float>& floorGain = state.floorGain;
    char* const programName = GateCoreAccess::programName(core);
    std::int32_t& floorFadeState = state.floorFadeState;
    std::int32_t& floorFadeCounter = state.floorFadeCounter;
    float* const scratchLeft = state.scratchLeft;
    float* const scratchRight = state.scratchRight;
    NoteVoice* const voices = state.voices;
    MidiEventEntry* const events = state.events.entries;
    std::int32_t& numEvents = state.events.count;
};

} // namespace keyhold::testing
