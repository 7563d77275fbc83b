// The effect as a VST 2 host drives it: the interface's calls translated into the plug-in core's, and the
// identity and capability answers of this format.
#pragma once

#include "core/gate_core.h"
#include "vst2/abi/audio_effect_x.h"

#include <cstdint>

namespace keyhold {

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
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) final;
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
    // [UI thread, while suspended]
    void setSampleRate(float newSampleRate) override;
    // [audio thread]
    VstInt32 processEvents(VstEvents* hostEvents) final;
    // [UI thread]
    bool getEffectName(char* name) override;
    bool getErrorText(char* text) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(char* text) override;

    GateCore& gateCore() { return core; }

protected:
    GateCore core;

private:
    // The record's entries for the calls a host makes every block, in place of the base class's: they reach
    // processEvents and processReplacing without a virtual call. Every other opcode goes to dispatcher as
    // before. [any thread; the audio thread for effProcessEvents and processReplacing]
    static VstIntPtr VST_CALL dispatchFromHost(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                               VstIntPtr value, void* ptr, float opt);
    static void VST_CALL processReplacingFromHost(AEffect* effect, float** inputs, float** outputs,
                                                  VstInt32 sampleFrames);
};

} // namespace keyhold
