// The editing half of the VST3 plug-in: the three parameters and the bypass as the host's generic view and
// automation see them, their texts, the controller's copy of the saved state, and the plug-in's own window;
// and the MIDI mapping that brings a host's controller 123 ("all notes off") to the component as a hidden
// parameter.
#pragma once

#include "core/gate_core.h"
#include "core/saved_state.h"
#include "vst3/abi/controller.h"
#include "vst3/com_object.h"
#include "vst3/connection_peer.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace keyhold::vst3 {

class GateView;

class GateController final : public IEditController, public IConnectionPoint, public IMidiMapping {
public:
    // [UI thread]
    static GateController* create();

    // FUnknown [any thread]
    tresult KEYHOLD_VST3_CALL queryInterface(const TUID iid, void** object) override;
    uint32 KEYHOLD_VST3_CALL addRef() override;
    uint32 KEYHOLD_VST3_CALL release() override;

    // IPluginBase [UI thread]
    tresult KEYHOLD_VST3_CALL initialize(FUnknown* context) override;
    tresult KEYHOLD_VST3_CALL terminate() override;

    // IEditController [UI thread]
    tresult KEYHOLD_VST3_CALL setComponentState(IBStream* state) override;
    tresult KEYHOLD_VST3_CALL setState(IBStream* state) override;
    tresult KEYHOLD_VST3_CALL getState(IBStream* state) override;
    int32 KEYHOLD_VST3_CALL getParameterCount() override;
    tresult KEYHOLD_VST3_CALL getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    tresult KEYHOLD_VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                    String128 string) override;
    tresult KEYHOLD_VST3_CALL getParamValueByString(ParamID id, char16* string,
                                                    ParamValue& valueNormalized) override;
    ParamValue KEYHOLD_VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue KEYHOLD_VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue KEYHOLD_VST3_CALL getParamNormalized(ParamID id) override;
    tresult KEYHOLD_VST3_CALL setParamNormalized(ParamID id, ParamValue value) override;
    tresult KEYHOLD_VST3_CALL setComponentHandler(IComponentHandler* handler) override;
    IPlugView* KEYHOLD_VST3_CALL createView(FIDString name) override;

    // IConnectionPoint [UI thread]
    tresult KEYHOLD_VST3_CALL connect(IConnectionPoint* other) override;
    tresult KEYHOLD_VST3_CALL disconnect(IConnectionPoint* other) override;
    tresult KEYHOLD_VST3_CALL notify(IMessage* message) override;

    // IMidiMapping: controller 123 of event bus 0, on any channel, is the all-notes-off parameter; nothing
    // else is mapped. [UI thread]
    tresult KEYHOLD_VST3_CALL getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                          CtrlNumber midiControllerNumber,
                                                          ParamID& id) override;

    // What the plug-in's window does through the controller: a user's gesture on a slider, reported to
    // the host as begin, perform and end edit; a change outside a gesture is reported as one of its own.
    // [UI thread]
    void beginGesture(int32 index);
    void performGesture(int32 index, float value);
    void endGesture(int32 index);
    float value(int32 index) const;
    // The gate light's value from the connected component; 0 while none is connected. [UI thread]
    std::uint32_t gateActivity() const {
        return activity != nullptr ? activity->load(std::memory_order_relaxed) : 0;
    }
    // The host's context, for a view looking for the host's run loop. [UI thread]
    FUnknown* hostContext() const { return context; }
    // Views tell the controller while they live, so that parameter changes reach them. [UI thread]
    void addView(GateView* view);
    void removeView(GateView* view);

private:
    GateController();
    ~GateController();

    // Takes the record's values and name, then tells every view. [UI thread]
    void adopt(const SavedState& state);
    void store(int32 index, float value);

    ReferenceCount references;
    SavedState current; // the values, the name and the bypass
    FUnknown* context = nullptr;
    IComponentHandler* handler = nullptr;
    // What the host last set the all-notes-off parameter to; read back only, never saved.
    double allNotesOff = 0.0;
    // The sliders the user holds: their edits are reported within the drag's gesture.
    bool held[kNumParams] = {};
    ConnectionPeer peer;
    const std::atomic<std::uint32_t>* activity = nullptr; // the connected component's, while connected
    std::vector<GateView*> views;
};

} // namespace keyhold::vst3
