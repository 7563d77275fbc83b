#include "engine/gate_fields.h"

#include "engine/gate_constants.h"
#include "engine/note_voices.h"

namespace keyhold {

void resetGate(GateFields& gate) {
    resetVoices(gate.voices);
    gate.soundingNotes = SoundingNotes{};
    gate.numEvents = 0;
    gate.floorFadeState = kFloorFadingIn;
    gate.floorFadeCounter = 0;
}

} // namespace keyhold
