#include "vst2/note_gate_effect.h"

#include "keyhold/version.h"

#include <cstring>

namespace keyhold {

namespace {

// Copies a fixed text, terminator included, into the host's buffer.
bool writeText(char* destination, const char* text) {
    std::strcpy(destination, text);
    return true;
}

} // namespace

NoteGateEffect::NoteGateEffect(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 1, kNumParams) {
    setNumInputs(2);
    setNumOutputs(2);
    canMono(true);
    canProcessReplacing(true);
    noTail(true);
    setUniqueID(kUniqueId);
    cEffect.dispatcher = dispatchFromHost;
    cEffect.processReplacing = processReplacingFromHost;
    core.setSampleRate(getSampleRate());
}

NoteGateEffect::~NoteGateEffect() = default;

bool NoteGateEffect::isReady() const {
    return core.isReady();
}

void NoteGateEffect::suspend() {
    core.suspend();
}

void NoteGateEffect::resume() {
    wantEvents(1);
}

void NoteGateEffect::setSampleRate(float newSampleRate) {
    AudioEffectX::setSampleRate(newSampleRate);
    core.setSampleRate(newSampleRate);
}

void NoteGateEffect::setProgramName(char* name) {
    core.setProgramName(name);
}

void NoteGateEffect::getProgramName(char* name) {
    // Hosts promise room for a program name of this size only.
    const char* programName = core.programName();
    const std::size_t length = strnlen(programName, kVstMaxProgNameLen - 1);
    std::memcpy(name, programName, length);
    name[length] = '\0';
}

bool NoteGateEffect::getEffectName(char* name) {
    return writeText(name, KEYHOLD_NAME);
}

bool NoteGateEffect::getErrorText(char* text) {
    return writeText(text, "Now it's over.");
}

bool NoteGateEffect::getVendorString(char* text) {
    return writeText(text, KEYHOLD_VENDOR);
}

bool NoteGateEffect::getProductString(char* text) {
    return writeText(text, KEYHOLD_PRODUCT);
}

VstInt32 NoteGateEffect::getVendorVersion() {
    return 1;
}

VstInt32 NoteGateEffect::canDo(char* text) {
    static constexpr const char* kCapabilities[] = {
        "receiveVstEvents",
        "receiveVstMidiEvent",
        "plugAsChannelInsert",
        "plugAsSend",
        "mixDryWet",
        "1in1out",
        "1in2out",
        "2in2out",
    };
    for (const char* capability : kCapabilities) {
        if (std::strcmp(text, capability) == 0) {
            return 1;
        }
    }
    return -1;
}

} // namespace keyhold
