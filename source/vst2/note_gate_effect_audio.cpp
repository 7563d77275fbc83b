// The audio entry points: the host's events go into the core's event list, and its blocks through the core.
#include "vst2/note_gate_effect.h"

namespace keyhold {

namespace {

NoteGateEffect* effectOf(AEffect* effect) {
    return static_cast<NoteGateEffect*>(static_cast<AudioEffect*>(effect->object));
}

} // namespace

VstInt32 NoteGateEffect::processEvents(VstEvents* hostEvents) {
    if (hostEvents == nullptr) {
        return 0;
    }
    const VstInt32 count = hostEvents->numEvents;
    if (count <= 0) {
        // Nothing appended: the list is still in the order the last call left it.
        return 1;
    }
    // The record's array holds numEvents pointers, whatever its declared length.
    VstEvent* const* list = hostEvents->events;
    for (VstInt32 i = 0; i < count; ++i) {
        const VstEvent* event = list[i];
        if (event == nullptr || event->type != kVstMidiType) {
            continue;
        }
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        core.addMidiMessage(static_cast<std::uint8_t>(midi->midiData[0]),
                            static_cast<std::uint8_t>(midi->midiData[1]),
                            static_cast<std::uint8_t>(midi->midiData[2]), midi->deltaFrames);
    }
    core.sortEvents();
    return 1;
}

void NoteGateEffect::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    core.renderAdding(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames);
}

void NoteGateEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    core.renderReplacing(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames);
}

VstIntPtr VST_CALL NoteGateEffect::dispatchFromHost(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                    VstIntPtr value, void* ptr, float opt) {
    if (opcode == effProcessEvents && ptr != nullptr) {
        auto* hostEvents = static_cast<VstEvents*>(ptr);
        // An empty list, what most blocks bring, appends nothing and leaves the list in order.
        if (hostEvents->numEvents <= 0) {
            return 1;
        }
        return effectOf(effect)->NoteGateEffect::processEvents(hostEvents);
    }
    return effectOf(effect)->dispatcher(opcode, index, value, ptr, opt);
}

void VST_CALL NoteGateEffect::processReplacingFromHost(AEffect* effect, float** inputs, float** outputs,
                                                       VstInt32 sampleFrames) {
    effectOf(effect)->core.renderReplacing(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames);
}

} // namespace keyhold
