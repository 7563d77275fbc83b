// The audio entry points. The gate engine is not wired in yet: events are accepted and dropped, and the
// replacing form leaves silence.
#include "plugin/note_gate_effect.h"

namespace keyhold {

VstInt32 NoteGateEffect::processEvents(VstEvents* hostEvents) {
    return hostEvents != nullptr ? 1 : 0;
}

void NoteGateEffect::process(float**, float**, VstInt32) {}

void NoteGateEffect::processReplacing(float**, float** outputs, VstInt32 sampleFrames) {
    for (int channel = 0; channel < 2; ++channel) {
        for (VstInt32 frame = 0; frame < sampleFrames; ++frame) {
            outputs[channel][frame] = 0.0f;
        }
    }
}

} // namespace keyhold
