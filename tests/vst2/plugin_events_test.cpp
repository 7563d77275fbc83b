// What of a host's event record reaches the gate.
#include "host/plugin_instance.h"
#include "midi_message.h"
#include "version_only_host.h"
#include "vst_event_list.h"

#include <gtest/gtest.h>

namespace keyhold::testing {

TEST(PluginEvents, OnlyMidiEventsOfTheRecordReachTheGate) {
    host::Vst2Instance plugin(KEYHOLD_PLUGIN_PATH, &host::versionOnlyHost);
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    AEffect* effect = plugin.effect();
    effect->setParameter(effect, 0, 0.0f); // notes switch fully on and off at their event

    // A system-exclusive event that looks like a note-on, a null entry, then a real note-on at 4.
    VstEventList list({noteOn(60, 127, 0), noteOn(60, 127, 0), noteOn(61, 127, 4)});
    list.event(0).type = kVstSysExType;
    list.get()->events[1] = nullptr;
    EXPECT_EQ(host::dispatch(effect, effProcessEvents, 0, 0, list.get()), 1);
    EXPECT_EQ(host::dispatch(effect, effProcessEvents, 0, 0, nullptr), 0);

    float in[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float out0[8] = {};
    float out1[8] = {};
    float* inputs[2] = {in, in};
    float* outputs[2] = {out0, out1};
    effect->processReplacing(effect, inputs, outputs, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out0[i], i < 4 ? 0.0f : 1.0f) << i;
    }
}

} // namespace keyhold::testing
