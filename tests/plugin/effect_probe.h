// Opens the effect's fields to the tests.
#pragma once

#include "engine/gate_constants.h"
#include "plugin/note_gate_effect.h"

namespace keyhold::testing {

class EffectProbe : public NoteGateEffect {
public:
    using NoteGateEffect::events;
    using NoteGateEffect::floor;
    using NoteGateEffect::floorFadeCounter;
    using NoteGateEffect::floorFadeState;
    using NoteGateEffect::floorGain;
    using NoteGateEffect::NoteGateEffect;
    using NoteGateEffect::numEvents;
    using NoteGateEffect::programName;
    using NoteGateEffect::scratchLeft;
    using NoteGateEffect::scratchRight;
    using NoteGateEffect::slope;
    using NoteGateEffect::velocityInfluence;
    using NoteGateEffect::voices;
};

} // namespace keyhold::testing
