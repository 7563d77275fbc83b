// The plainest host callback: it tells its version and answers 0 to everything else.
#pragma once

#include "vst2/abi/vst_abi.h"

namespace keyhold::host {

inline VstIntPtr VST_CALL versionOnlyHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

} // namespace keyhold::host
