// A host callback for test hosts: answers audioMasterVersion as told and records every call it receives.
#pragma once

#include "vst2/abi/vst_abi.h"

#include <functional>
#include <vector>

namespace keyhold::host {

struct HostCall {
    AEffect* effect;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    void* ptr;
    float opt;
};

// The callback reaches the one RecordingHost alive at the time (callbacks carry no user data before a
// record exists); with none alive it answers 0. Not for use from several threads.
class RecordingHost {
public:
    explicit RecordingHost(VstIntPtr versionAnswer = 2400);
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;
    ~RecordingHost();

    static audioMasterCallback callback() { return &receive; }

    const std::vector<HostCall>& calls() const { return received; }
    int count(VstInt32 opcode) const;
    void clear() { received.clear(); }
    // What the host does on each call after recording it, e.g. close the editor from its idle.
    void onCall(std::function<void(const HostCall&)> reaction) { react = std::move(reaction); }

private:
    static VstIntPtr VST_CALL receive(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                      void* ptr, float opt);

    VstIntPtr versionAnswer;
    std::vector<HostCall> received;
    std::function<void(const HostCall&)> react;
};

} // namespace keyhold::host
