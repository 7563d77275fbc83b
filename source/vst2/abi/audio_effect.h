// Base of every plug-in effect: owns the AEffect record the host holds, routes the host's calls through it
// to virtual functions, and keeps the state every effect has (sample rate, block size, program, editor).
#pragma once

#include "vst2/abi/vst_abi.h"

class AEffEditor;

class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;
    // Deletes the editor, after the derived classes are gone.
    virtual ~AudioEffect();

    AEffect* getAeffect() { return &cEffect; }
    audioMasterCallback getAudioMaster() const { return audioMaster; }

    // Takes ownership of the editor and tells the host there is one (or none, for null). [UI thread]
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }

    // The host's requests by opcode; answers the interface's defaults for what no virtual handles.
    // [any thread] Deletes the object on effClose.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    // [audio thread] Adds the result into outputs.
    virtual void process(float** inputs, float** outputs, VstInt32 sampleFrames);
    // [audio thread] Overwrites outputs.
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames);
    // [any thread]
    virtual void setParameter(VstInt32 index, float value);
    // [any thread]
    virtual float getParameter(VstInt32 index);
    // Stores the value through setParameter, then reports it to the host. [UI thread]
    virtual void setParameterAutomated(VstInt32 index, float value);

    // [UI thread]
    virtual void open() {}
    // [UI thread] Called just before the object is deleted on effClose.
    virtual void close() {}
    // [any thread] Only numbers of existing programs reach this.
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual VstInt32 getProgram() { return curProgram; }
    // Text operations: the buffer is the host's and never null here. [UI thread]
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(VstInt32 index, char* label);
    virtual void getParameterDisplay(VstInt32 index, char* text);
    virtual void getParameterName(VstInt32 index, char* text);
    // [UI thread]
    virtual void setSampleRate(float newSampleRate) { sampleRate = newSampleRate; }
    virtual void setBlockSize(VstInt32 newBlockSize) { blockSize = newBlockSize; }
    // [any thread, never during a process call]
    virtual void suspend() {}
    // [UI thread]
    virtual void resume() {}

    float getSampleRate() const { return sampleRate; }
    VstInt32 getBlockSize() const { return blockSize; }

    // Record setup, for constructors.
    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 count) { cEffect.numInputs = count; }
    void setNumOutputs(VstInt32 count) { cEffect.numOutputs = count; }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }

protected:
    void setFlag(VstInt32 flag, bool state);

    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram = 0;
    audioMasterCallback audioMaster; // null when the effect was built without a host
    AEffEditor* editor = nullptr;
    AEffect cEffect;

private:
    static VstIntPtr VST_CALL dispatchEntry(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt);
    static void VST_CALL processEntry(AEffect* effect, float** inputs, float** outputs,
                                      VstInt32 sampleFrames);
    static void VST_CALL processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                               VstInt32 sampleFrames);
    static void VST_CALL setParameterEntry(AEffect* effect, VstInt32 index, float value);
    static float VST_CALL getParameterEntry(AEffect* effect, VstInt32 index);
};
