// The host side of the fuzz scripts: opens an effect through the plug-in's entry and closes it again.
#pragma once

#include "vst2/abi/vst_abi.h"

namespace keyhold::fuzz {

// A new effect through the same entry the exported main uses, with a host that accepts everything. It has no
// editor: with its window closed the editor only notes parameter changes, and making one costs far more than
// a whole script.
AEffect* openEffect();
void closeEffect(AEffect* effect);

inline VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                          void* ptr = nullptr, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

} // namespace keyhold::fuzz
