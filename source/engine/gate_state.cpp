#include "engine/gate_state.h"

#include "engine/gate_constants.h"
#include "engine/note_voices.h"

namespace keyhold {

void GateState::applyEvent(const MidiEventEntry& entry, float sampleRate) {
    const float seconds = rampSeconds.load(std::memory_order_relaxed);
    applyEventToVoices(entry, voices, sampleRate, seconds, seconds, 1.0f,
                       velocityInfluence.load(std::memory_order_relaxed));
    if (entry.kind == kEventNote) {
        soundingNotes.set(entry.data1, voices[entry.data1].velocity != 0);
    } else if (entry.kind == kEventAllNotesOff) {
        soundingNotes = SoundingNotes{};
    }
}

void resetGate(GateState& gate) {
    resetVoices(gate.voices);
    gate.soundingNotes = SoundingNotes{};
    gate.events.clear();
    gate.floorFadeState = kFloorFadingIn;
    gate.floorFadeCounter = 0;
    gate.forgetSteadyBlock();
}

} // namespace keyhold
