#include "vst2/abi/audio_effect.h"

#include "vst2/abi/aeff_editor.h"

#include <cstring>

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : numPrograms(numPrograms), numParams(numParams), audioMaster(audioMaster) {
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
}

AudioEffect::~AudioEffect() {
    delete editor;
}

void AudioEffect::setEditor(AEffEditor* newEditor) {
    editor = newEditor;
    setFlag(effFlagsHasEditor, newEditor != nullptr);
}

void AudioEffect::setFlag(VstInt32 flag, bool state) {
    if (state) {
        cEffect.flags |= flag;
    } else {
        cEffect.flags &= ~flag;
    }
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        delete this;
        return 1;
    case effSetProgram:
        if (value >= 0 && value < numPrograms) {
            setProgram(static_cast<VstInt32>(value));
        }
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName: {
        // A host that passes no buffer gets no text and a failure, never a crash.
        if (ptr == nullptr) {
            return 0;
        }
        char* text = static_cast<char*>(ptr);
        if (opcode == effSetProgramName) {
            setProgramName(text);
        } else if (opcode == effGetProgramName) {
            getProgramName(text);
        } else if (opcode == effGetParamLabel) {
            getParameterLabel(index, text);
        } else if (opcode == effGetParamDisplay) {
            getParameterDisplay(index, text);
        } else {
            getParameterName(index, text);
        }
        return 1;
    }
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        if (value == 0) {
            suspend();
        } else {
            resume();
        }
        return 0;
    case effEditGetRect:
        if (editor == nullptr || ptr == nullptr) {
            return 0;
        }
        return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
        return editor != nullptr && editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor == nullptr) {
            return 0;
        }
        editor->close();
        return 1;
    case effEditIdle:
        if (editor == nullptr) {
            return 0;
        }
        editor->idle();
        return 1;
    case effIdentify:
        return kEffectIdentifyAnswer;
    default:
        // Chunks and everything unknown: not supported.
        return 0;
    }
}

void AudioEffect::process(float**, float**, VstInt32) {}

void AudioEffect::processReplacing(float**, float**, VstInt32) {}

void AudioEffect::setParameter(VstInt32, float) {}

float AudioEffect::getParameter(VstInt32) {
    return 0.0f;
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
    setParameter(index, value);
    if (audioMaster != nullptr) {
        audioMaster(&cEffect, audioMasterAutomate, index, 0, nullptr, value);
    }
}

void AudioEffect::setProgramName(char*) {}

void AudioEffect::getProgramName(char* name) {
    name[0] = '\0';
}

void AudioEffect::getParameterLabel(VstInt32, char* label) {
    label[0] = '\0';
}

void AudioEffect::getParameterDisplay(VstInt32, char* text) {
    text[0] = '\0';
}

void AudioEffect::getParameterName(VstInt32, char* text) {
    text[0] = '\0';
}

static AudioEffect* owner(AEffect* effect) {
    return static_cast<AudioEffect*>(effect->object);
}

VstIntPtr VST_CALL AudioEffect::dispatchEntry(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                              VstIntPtr value, void* ptr, float opt) {
    return owner(effect)->dispatcher(opcode, index, value, ptr, opt);
}

void VST_CALL AudioEffect::processEntry(AEffect* effect, float** inputs, float** outputs,
                                        VstInt32 sampleFrames) {
    owner(effect)->process(inputs, outputs, sampleFrames);
}

void VST_CALL AudioEffect::processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                                 VstInt32 sampleFrames) {
    owner(effect)->processReplacing(inputs, outputs, sampleFrames);
}

void VST_CALL AudioEffect::setParameterEntry(AEffect* effect, VstInt32 index, float value) {
    owner(effect)->setParameter(index, value);
}

float VST_CALL AudioEffect::getParameterEntry(AEffect* effect, VstInt32 index) {
    return owner(effect)->getParameter(index);
}
