// The complete audio effect: parameters, program name, MIDI intake, note voices and the gate's state.
#pragma once

#include "engine/gate_fields.h"
#include "engine/midi_event.h"
#include "engine/note_voice.h"
#include "vst/audio_effect_x.h"

#include <atomic>
#include <cstdint>

namespace keyhold {

enum ParameterIndex : VstInt32 {
    kSlope = 0,
    kVelocityInfluence = 1,
    kFloor = 2,
    kNumParams = 3,
};

constexpr int kProgramNameSize = 32; // 31 characters and the terminator
constexpr VstInt32 kUniqueId = fourCharCode('K', 'h', 'l', 'd');

class NoteGateEffect : public AudioEffectX {
public:
    explicit NoteGateEffect(audioMasterCallback audioMaster);
    ~NoteGateEffect() override;

    // False when a buffer could not be allocated; such an object is never handed to a host.
    bool isReady() const;

    // [any thread]
    void setParameter(VstInt32 index, float value) override;
    // [any thread]
    float getParameter(VstInt32 index) override;
    // [audio thread] Adds the gated input into outputs.
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    // [audio thread] Overwrites outputs with the gated input.
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    // [UI thread]
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    // [any thread, never during a process call] Silences every note, drops pending events, restarts the
    // floor.
    void suspend() override;
    // [UI thread] Asks the host for MIDI.
    void resume() override;
    // [audio thread]
    VstInt32 processEvents(VstEvents* hostEvents) override;
    // [UI thread]
    bool getEffectName(char* name) override;
    bool getErrorText(char* text) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(char* text) override;

protected:
    // Parameters are shared between host threads and the audio thread: each access is one relaxed atomic
    // load or store, and floor is stored before floorGain.
    std::atomic<float> slope;
    std::atomic<float> velocityInfluence;
    std::atomic<float> floor;
    std::atomic<float> floorGain; // floor cubed, for the renderer
    char* programName = nullptr;
    std::int32_t floorFadeState = 0;
    std::int32_t floorFadeCounter = 0;
    float* scratchLeft = nullptr;  // copy of input 0 for processReplacing
    float* scratchRight = nullptr; // copy of input 1 for processReplacing
    NoteVoice* voices = nullptr;   // one per MIDI note number
    MidiEventEntry* events = nullptr;
    std::int32_t numEvents = 0;
    // Beyond the fields above, what the gate engine keeps: room for sorting the event list, and which voices
    // sound.
    MidiEventEntry* sortScratch = nullptr;
    SoundingNotes soundingNotes;

private:
    // The fields above as the gate engine takes them, for one call.
    GateFields gateFields();
};

static_assert(std::atomic<float>::is_always_lock_free);

} // namespace keyhold
