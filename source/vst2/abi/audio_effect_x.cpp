#include "vst2/abi/audio_effect_x.h"

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : AudioEffect(audioMaster, numPrograms, numParams) {}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    switch (opcode) {
    case effProcessEvents:
        if (ptr == nullptr) {
            return 0;
        }
        return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effGetEffectName:
    case effGetErrorText:
    case effGetVendorString:
    case effGetProductString: {
        if (ptr == nullptr) {
            return 0;
        }
        char* text = static_cast<char*>(ptr);
        bool written = opcode == effGetEffectName     ? getEffectName(text)
                       : opcode == effGetErrorText    ? getErrorText(text)
                       : opcode == effGetVendorString ? getVendorString(text)
                                                      : getProductString(text);
        return written ? 1 : 0;
    }
    case effGetVendorVersion:
        return getVendorVersion();
    case effCanDo:
        if (ptr == nullptr) {
            return 0;
        }
        return canDo(static_cast<char*>(ptr));
    case effGetVstVersion:
        return getVstVersion();
    case effString2Parameter:
    case effGetProgramNameIndexed:
    case effGetInputProperties:
    case effGetOutputProperties:
    case effGetPlugCategory:
    case effOfflineNotify:
    case effOfflinePrepare:
    case effOfflineRun:
    case effSetSpeakerArrangement:
    case effSetBypass:
    case effVendorSpecific:
    case effGetTailSize:
    case effGetParameterProperties:
    case effEditKeyDown:
    case effEditKeyUp:
    case effSetEditKnobMode:
    case effStartProcess:
    case effStopProcess:
        return 0;
    default:
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

VstInt32 AudioEffectX::processEvents(VstEvents*) {
    return 0;
}

bool AudioEffectX::getEffectName(char*) {
    return false;
}

bool AudioEffectX::getErrorText(char*) {
    return false;
}

bool AudioEffectX::getVendorString(char*) {
    return false;
}

bool AudioEffectX::getProductString(char*) {
    return false;
}

VstInt32 AudioEffectX::canDo(char*) {
    return 0;
}

bool AudioEffectX::canParameterBeAutomated(VstInt32) {
    return true;
}

bool AudioEffectX::wantEvents(VstInt32 filter) {
    if (audioMaster == nullptr) {
        return false;
    }
    return audioMaster(&cEffect, audioMasterWantMidi, 0, filter, nullptr, 0.0f) != 0;
}

bool AudioEffectX::beginEdit(VstInt32 index) {
    if (audioMaster == nullptr) {
        return false;
    }
    return audioMaster(&cEffect, audioMasterBeginEdit, index, 0, nullptr, 0.0f) != 0;
}

bool AudioEffectX::endEdit(VstInt32 index) {
    if (audioMaster == nullptr) {
        return false;
    }
    return audioMaster(&cEffect, audioMasterEndEdit, index, 0, nullptr, 0.0f) != 0;
}

bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height) {
    return audioMaster != nullptr &&
           audioMaster(&cEffect, audioMasterSizeWindow, width, height, nullptr, 0.0f) != 0;
}

void AudioEffectX::masterIdle() {
    if (audioMaster != nullptr) {
        audioMaster(&cEffect, audioMasterIdle, 0, 0, nullptr, 0.0f);
    }
}
