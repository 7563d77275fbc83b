#include "plugin/note_gate_effect.h"

#include "engine/gate_constants.h"
#include "engine/parameter_values.h"

#include <cstring>
#include <new>

namespace keyhold {

namespace {

constexpr const char* kInitialProgramName = "push the button";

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

    voices = new (std::nothrow) NoteVoice[kNumVoices]();
    events = new (std::nothrow) MidiEventEntry[kMaxEvents];
    sortScratch = new (std::nothrow) MidiEventEntry[kMaxEvents];
    scratchLeft = new (std::nothrow) float[kMaxScratchFrames];
    scratchRight = new (std::nothrow) float[kMaxScratchFrames];
    programName = new (std::nothrow) char[kProgramNameSize];
    if (programName != nullptr) {
        std::strcpy(programName, kInitialProgramName);
    }

    velocityInfluence.store(0.0f, std::memory_order_relaxed);
    floorGain.store(0.0f, std::memory_order_relaxed);
    floor.store(0.0f, std::memory_order_relaxed);
    slope.store(initialSlope(), std::memory_order_relaxed);

    suspend();
}

NoteGateEffect::~NoteGateEffect() {
    delete[] programName;
    delete[] voices;
    delete[] events;
    delete[] sortScratch;
    delete[] scratchLeft;
    delete[] scratchRight;
}

bool NoteGateEffect::isReady() const {
    return voices != nullptr && events != nullptr && sortScratch != nullptr && scratchLeft != nullptr &&
           scratchRight != nullptr && programName != nullptr;
}

void NoteGateEffect::suspend() {
    if (voices == nullptr) {
        return; // an object whose buffers are missing is never handed to a host
    }
    GateFields gate = gateFields();
    resetGate(gate);
}

GateFields NoteGateEffect::gateFields() {
    return GateFields{voices,        events,    sortScratch,       scratchLeft,
                      scratchRight,  numEvents, floorFadeState,    floorFadeCounter,
                      soundingNotes, slope,     velocityInfluence, floorGain};
}

void NoteGateEffect::resume() {
    wantEvents(1);
}

void NoteGateEffect::setProgramName(char* name) {
    // The host's text may be longer than the buffer: keep what fits.
    const std::size_t length = strnlen(name, kProgramNameSize - 1);
    std::memcpy(programName, name, length);
    programName[length] = '\0';
}

void NoteGateEffect::getProgramName(char* name) {
    // Hosts promise room for a program name of this size only.
    const std::size_t length = strnlen(programName, kVstMaxProgNameLen - 1);
    std::memcpy(name, programName, length);
    name[length] = '\0';
}

bool NoteGateEffect::getEffectName(char* name) {
    return writeText(name, "Keyhold");
}

bool NoteGateEffect::getErrorText(char* text) {
    return writeText(text, "Now it's over.");
}

bool NoteGateEffect::getVendorString(char* text) {
    return writeText(text, "Kestrelith");
}

bool NoteGateEffect::getProductString(char* text) {
    return writeText(text, "Brassmoor");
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
