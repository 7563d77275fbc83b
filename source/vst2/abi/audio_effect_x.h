// The extended effect base: events, capability and identity queries, and the host calls an effect makes
// (asking for MIDI, bracketing edits, idling the host).
#pragma once

#include "vst2/abi/audio_effect.h"

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

    // [any thread] Adds the opcodes of the extended interface.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // [audio thread] The block's events, before its process call; never null here. Answers 1 when taken.
    virtual VstInt32 processEvents(VstEvents* events);

    // Identity texts into the host's buffer (never null here); true when written. [UI thread]
    virtual bool getEffectName(char* name);
    virtual bool getErrorText(char* text);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual VstInt32 getVendorVersion() { return 0; }
    // 1 can do, -1 cannot, 0 does not know. [UI thread]
    virtual VstInt32 canDo(char* text);
    virtual bool canParameterBeAutomated(VstInt32 index);
    virtual VstInt32 getVstVersion() { return kVstVersion; }

    // Record setup, for constructors.
    void canMono(bool state = true) { setFlag(effFlagsCanMono, state); }
    void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }

    // Host calls; each is skipped, answering false, while there is no host callback.
    // Asks the host to send MIDI events. [UI thread]
    bool wantEvents(VstInt32 filter = 1);
    // Start and end of a user's edit of one parameter. [UI thread]
    bool beginEdit(VstInt32 index);
    bool endEdit(VstInt32 index);
    // Lets the host do its idle work while the editor holds the UI thread. [UI thread]
    void masterIdle();
    // Asks the host to give the editor's window this size. [UI thread]
    bool sizeWindow(VstInt32 width, VstInt32 height);
};
