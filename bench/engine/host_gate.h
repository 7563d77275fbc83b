// The engine as a host drives it: the plug-in module loaded through its exported entry point, and every block
// delivered as a host delivers it, effProcessEvents through the dispatcher (an empty list when the block has
// no events) and then processReplacing through the effect's record.
#pragma once

#include "host/plugin_instance.h"
#include "midi_message.h"
#include "vst2/abi/vst_abi.h"
#include "vst_event_list.h"

#include <cstddef>
#include <vector>

namespace keyhold::bench {

class HostGate {
public:
    // Loads the module, opens one effect at 44100 Hz and resumes it; aborts the bench when that fails.
    explicit HostGate(const char* path = KEYHOLD_PLUGIN_PATH);
    HostGate(const HostGate&) = delete;
    HostGate& operator=(const HostGate&) = delete;

    void setParameter(int index, float value) { effect->setParameter(effect, index, value); }
    // Builds the host's event record, kept until the next call; the bench sends it with sendEvents.
    void setEvents(const testing::MidiMessage* messages, int count) { events.assign(messages, count); }
    void sendEvents() { host::dispatch(effect, effProcessEvents, 0, 0, events.get(), 0.0f); }
    std::int32_t processEvents(const testing::MidiMessage* messages, int count) {
        setEvents(messages, count);
        sendEvents();
        return 1;
    }
    void processReplacing(const float* in0, const float* in1, float* out0, float* out1, std::int32_t frames) {
        fill(inputs[0], const_cast<float*>(in0));
        fill(inputs[1], const_cast<float*>(in1));
        fill(outputs[0], out0);
        fill(outputs[1], out1);
        effect->processReplacing(effect, inputs, outputs, frames);
    }

private:
    // One pointer at a time, as plain 8-byte stores. Left to itself the compiler may merge two neighbouring
    // pointers into one 16-byte store, and a module reading such a pair back as two pointers costs some CPUs
    // several cycles a call: which it does differs from one build of the loop to another.
    static void fill(float*& slot, float* channel) { *static_cast<float* volatile*>(&slot) = channel; }

    host::Vst2Instance instance; // suspends and closes the effect when the gate goes
    AEffect* effect;
    testing::VstEventList events;
    float* inputs[2] = {};
    float* outputs[2] = {};
};

} // namespace keyhold::bench
