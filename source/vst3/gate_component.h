// The audio half of the VST3 plug-in: the component a host creates first, with one stereo input, one stereo
// output and one event input, and the audio processor that turns each block's note events and parameter
// changes into calls of the plug-in core. Its bypass, a parameter of the VST3 layer's own, lives here too.
#pragma once

#include "core/gate_core.h"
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

    struct Stereo;
    struct ChangeCursor;
    // Adds the all-notes-off points and the note events whose offsets fall in [start, end) (or [start, block
    // end] for the last range) and renders the range; withDry (a range of at most kMaxScratchFrames) mixes in
    // the input as the bypass asks. [audio thread]
    void renderRange(IEventList* events, IParamValueQueue* notesOff, const Stereo& io, int32 start, int32 end,
                     int32 frames, bool last, bool withDry);
    // While the bypass is on or fading: keeps the range's input, which an in-place render overwrites, and
    // after the render mixes it with the gate's output. [audio thread]
    void keepDry(const Stereo& io, int32 start, int32 end);
    void mixDry(const Stereo& io, int32 start, int32 end);
    // The block when the bypass switches, is on or fades, or when there is no audio: split at every change of
    // the core's parameters (queues 0..2) and of the bypass (queue 3). [audio thread]
    void processInRanges(ProcessData& data, const Stereo& io, bool audio, int32 frames,
                         IParamValueQueue* const* queues, IParamValueQueue* notesOff);
    bool dryNeeded() const { return bypassFade != 0 || bypass.load(std::memory_order_relaxed); }

    ReferenceCount references;
    GateCore core;
    ConnectionPeer peer;
    // The host's bypass: written by the audio thread's parameter changes and by setState.
    std::atomic<bool> bypass{false};
    // Where the cross-fade from the gate's output (0) to the input (kFloorFadeLength) stands. [audio thread]
    int32 bypassFade = 0;
    // The input of the range being rendered, kMaxScratchFrames samples a channel, while the bypass needs it.
    std::unique_ptr<float[]> dry[2];
};

} // namespace keyhold::vst3
