// The audio half of the VST3 plug-in: the component a host creates first, with one stereo input, one stereo
// output and one event input, and the audio processor that turns each block's note events and parameter
// changes into calls of the plug-in core. Its bypass, a parameter of the VST3 layer's own, lives here too.
#pragma once

#include "core/gate_core.h"
#include "engine/gate_constants.h"
#include "vst3/abi/controller.h"
#include "vst3/com_object.h"
#include "vst3/connection_peer.h"
#include "vst3/gate_activity_source.h"

#include <atomic>
#include <memory>

namespace keyhold::vst3 {

class GateComponent final : public IComponent,
                            public IAudioProcessor,
                            public IConnectionPoint,
                            public IProcessContextRequirements,
                            public IGateActivitySource {
public:
    // Null when the core's buffers cannot be had. [UI thread]
    static GateComponent* create();

    // FUnknown [any thread]
    tresult KEYHOLD_VST3_CALL queryInterface(const TUID iid, void** object) override;
    uint32 KEYHOLD_VST3_CALL addRef() override;
    uint32 KEYHOLD_VST3_CALL release() override;

    // IPluginBase [UI thread]
    tresult KEYHOLD_VST3_CALL initialize(FUnknown* context) override;
    tresult KEYHOLD_VST3_CALL terminate() override;

    // IComponent [UI thread]
    tresult KEYHOLD_VST3_CALL getControllerClassId(TUID classId) override;
    tresult KEYHOLD_VST3_CALL setIoMode(int32 mode) override;
    int32 KEYHOLD_VST3_CALL getBusCount(int32 type, int32 direction) override;
    tresult KEYHOLD_VST3_CALL getBusInfo(int32 type, int32 direction, int32 index, BusInfo& bus) override;
    tresult KEYHOLD_VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult KEYHOLD_VST3_CALL activateBus(int32 type, int32 direction, int32 index, TBool state) override;
    tresult KEYHOLD_VST3_CALL setActive(TBool state) override;
    tresult KEYHOLD_VST3_CALL setState(IBStream* state) override;
    tresult KEYHOLD_VST3_CALL getState(IBStream* state) override;

    // IAudioProcessor [UI thread, while inactive]
    tresult KEYHOLD_VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts) override;
    tresult KEYHOLD_VST3_CALL getBusArrangement(int32 direction, int32 index,
                                                SpeakerArrangement& arrangement) override;
    tresult KEYHOLD_VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 KEYHOLD_VST3_CALL getLatencySamples() override;
    tresult KEYHOLD_VST3_CALL setupProcessing(ProcessSetup& setup) override;
    // [audio thread or UI thread, never during process]
    tresult KEYHOLD_VST3_CALL setProcessing(TBool state) override;
    // [audio thread]
    tresult KEYHOLD_VST3_CALL process(ProcessData& data) override;
    uint32 KEYHOLD_VST3_CALL getTailSamples() override;

    // IProcessContextRequirements: the gate reads nothing of the transport. [UI thread]
    uint32 KEYHOLD_VST3_CALL getProcessContextRequirements() override;

    // IConnectionPoint [UI thread]
    tresult KEYHOLD_VST3_CALL connect(IConnectionPoint* other) override;
    tresult KEYHOLD_VST3_CALL disconnect(IConnectionPoint* other) override;
    tresult KEYHOLD_VST3_CALL notify(IMessage* message) override;

    // IGateActivitySource [any thread]
    const std::atomic<std::uint32_t>* KEYHOLD_VST3_CALL gateActivity() override {
        return &core.gateActivitySource();
    }

private:
    GateComponent() = default;
    ~GateComponent() = default;

    // The host's bypass, over the gate's output within the core's block walk: the gate keeps running beneath
    // it, and each switch fades between the two.
    struct Bypass final : BlockLayer {
        bool isOn() const override { return fade != 0 || on.load(std::memory_order_relaxed); }
        void beforePiece(const float* in0, const float* in1, std::int32_t frames) override;
        void afterPiece(float* out0, float* out1, std::int32_t frames) override;
        void setLayerParameter(std::int32_t index, float value) override;
        // Where a block after a suspension starts: the fade over when the bypass is on.
        void restart() { fade = on.load(std::memory_order_relaxed) ? kFloorFadeLength : 0; }

        // Written by the audio thread's parameter changes and by setState.
        std::atomic<bool> on{false};
        // Where the fade from the gate's output (0) to the input (kFloorFadeLength) stands. [audio thread]
        int32 fade = 0;
        // The input of the piece being rendered, kMaxPieceFrames samples a channel.
        std::unique_ptr<float[]> dry[2];
    };

    // Queues the changes of the core's parameters and of the bypass in the core, and adds the all-notes-off
    // points as the MIDI message; true when the bypass has points. [audio thread]
    bool takeChanges(IParameterChanges& changes, int32 count, int32 frames);
    // Adds the note events of bus 0 among the list's `count` to the core's list. [audio thread]
    void takeNotes(IEventList& events, int32 count, int32 frames);
    // A block with nothing to render into: the outputs there are fall silent, the parameters still move and
    // the notes are dropped. [audio thread]
    void processWithoutAudio(ProcessData& data, int32 frames);

    ReferenceCount references;
    GateCore core;
    ConnectionPeer peer;
    Bypass bypass;
};

} // namespace keyhold::vst3
