// Between this module's own component and controller only: once a host has connected the two, the
// controller's views read the value the component's audio thread publishes for the panel's gate light. A
// host that connects them through proxies of its own answers no such interface, and the light stays dark.
#pragma once

#include "vst3/abi/base.h"

#include <atomic>
#include <cstdint>

namespace keyhold::vst3 {

class IGateActivitySource : public FUnknown {
public:
    // Valid while the component lives. [any thread]
    virtual const std::atomic<std::uint32_t>* KEYHOLD_VST3_CALL gateActivity() = 0;
    static constexpr Uid iid = makeUid(0xE0C48D82, 0x4999497F, 0x81895FB2, 0x3A15FCCF);
};

} // namespace keyhold::vst3
