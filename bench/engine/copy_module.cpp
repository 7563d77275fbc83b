// The gain copy as a plug-in module of its own, for the same host loop as the gate's: loaded through its
// exported entry point, given effProcessEvents through the dispatcher and processReplacing through the record
// every block, so that the copy it is measured against pays for the same calls. The copy is compiled for the
// level the engine's loops pick when this module loads (the KEYHOLD_MIX_ISA cap included).
#include "gain_copy.h"

#include "engine/mix_kernels.h"
#include "vst2/abi/vst_abi.h"

#include <new>

namespace {

struct CopyEffect {
    AEffect record{};
    keyhold::bench::GainCopy copy = nullptr;
    float gain = 1.0f;
};

CopyEffect* self(AEffect* effect) {
    return static_cast<CopyEffect*>(effect->object);
}

// [audio thread for effProcessEvents, the host's thread for the rest]
VstIntPtr VST_CALL dispatch(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == effProcessEvents) {
        return 1;
    }
    if (opcode == effClose) {
        delete self(effect);
    }
    return 0;
}

// [audio thread]
void VST_CALL replace(AEffect* effect, float** inputs, float** outputs, VstInt32 frames) {
    const CopyEffect* copy = self(effect);
    copy->copy(inputs[0], inputs[1], outputs[0], outputs[1], frames, copy->gain);
}

void VST_CALL setParameter(AEffect*, VstInt32, float) {}
float VST_CALL getParameter(AEffect*, VstInt32) {
    return 0.0f;
}

} // namespace

// [the host's thread]
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback) {
    auto* effect = new (std::nothrow) CopyEffect;
    if (effect == nullptr) {
        return nullptr;
    }
    effect->copy = keyhold::bench::gainCopyFor(keyhold::supportedMixLevel());
    AEffect& r = effect->record;
    r.magic = kEffectMagic;
    r.dispatcher = dispatch;
    r.setParameter = setParameter;
    r.getParameter = getParameter;
    r.processReplacing = replace;
    r.numInputs = 2;
    r.numOutputs = 2;
    r.flags = effFlagsCanReplacing;
    r.object = effect;
    return &r;
}
