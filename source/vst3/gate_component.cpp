#include "vst3/gate_component.h"

#include "core/saved_state.h"
#include "engine/gate_constants.h"
#include "vst3/plugin_identity.h"
#include "vst3/state_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace keyhold::vst3 {

namespace {

constexpr int32 kNoteChannels = 16;
constexpr std::uint8_t kControlChange = 0xB0; // on channel 1; the engine lets go of every channel's notes

// A host's normalised value as the core stores it; false for a value that is not a number.
bool normalisedValue(ParamValue value, float* result) {
    if (std::isnan(value)) {
        return false;
    }
    *result = static_cast<float>(std::clamp(value, 0.0, 1.0));
    return true;
}

// MIDI velocity of a note event's 0..1 velocity: the inverse of v / 127. A note-on that is not silent
// keeps at least 1, since 0 would turn it into a note-off.
std::uint8_t midiVelocity(float velocity, bool noteOn) {
    if (!(velocity > 0.0f)) {
        return 0;
    }
    // Rounded half away from zero, as lround would, without the library call: the fraction is exact.
    const float product = std::min(velocity, 1.0f) * 127.0f;
    auto scaled = static_cast<long>(product);
    scaled += product - static_cast<float>(scaled) >= 0.5f ? 1 : 0;
    return static_cast<std::uint8_t>(noteOn ? std::max(scaled, 1L) : scaled);
}

// One bit per channel of the bus whose samples in the block are all 0 (either sign): the output's silence
// flags, found from the samples themselves, so they are right whatever the input's flags said. [audio thread]
uint64 silentChannels(float* const* channels, int32 count, int32 frames) {
    uint64 flags = 0;
    for (int32 c = 0; c < count && c < 64; ++c) {
        const float* samples = channels[c];
        if (samples == nullptr) {
            continue;
        }
        int32 i = 0; // a sounding channel is told at its first sample, most often
        while (i < frames && samples[i] == 0.0f) {
            ++i;
        }
        flags |= i == frames ? uint64{1} << c : 0;
    }
    return flags;
}

// True when every sample is 0 (either sign); a sounding channel is told at its first sample, most often,
// without a call. [audio thread]
inline bool isSilent(const float* samples, int32 frames) {
    if (samples[0] != 0.0f) {
        return false;
    }
    int32 i = 1;
    while (i < frames && samples[i] == 0.0f) {
        ++i;
    }
    return i == frames;
}

} // namespace

GateComponent* GateComponent::create() {
    auto* component = new (std::nothrow) GateComponent;
    if (component == nullptr) {
        return nullptr;
    }
    for (std::unique_ptr<float[]>& channel : component->bypass.dry) {
        channel.reset(new (std::nothrow) float[BlockLayer::kMaxPieceFrames]);
    }
    if (!component->core.isReady() || component->bypass.dry[0] == nullptr ||
        component->bypass.dry[1] == nullptr) {
        component->release();
        return nullptr;
    }
    return component;
}

tresult GateComponent::queryInterface(const TUID iid, void** object) {
    IComponent* component = this;
    return answerQuery(*this, iid, object,
                       {{FUnknown::iid, component},
                        {IPluginBase::iid, component},
                        {IComponent::iid, component},
                        {IAudioProcessor::iid, static_cast<IAudioProcessor*>(this)},
                        {IConnectionPoint::iid, static_cast<IConnectionPoint*>(this)},
                        {IProcessContextRequirements::iid, static_cast<IProcessContextRequirements*>(this)},
                        {IGateActivitySource::iid, static_cast<IGateActivitySource*>(this)}});
}

uint32 GateComponent::addRef() {
    return references.add();
}

uint32 GateComponent::release() {
    const uint32 left = references.drop();
    if (left == 0) {
        delete this;
    }
    return left;
}

tresult GateComponent::initialize(FUnknown*) {
    return kResultOk;
}

tresult GateComponent::terminate() {
    core.suspend();
    return kResultOk;
}

tresult GateComponent::getControllerClassId(TUID classId) {
    if (classId == nullptr) {
        return kInvalidArgument;
    }
    copyUid(kControllerClassId, classId);
    return kResultOk;
}

tresult GateComponent::setIoMode(int32) {
    return kNotImplemented;
}

int32 GateComponent::getBusCount(int32 type, int32 direction) {
    if (type == kAudio) {
        return direction == kInput || direction == kOutput ? 1 : 0;
    }
    return type == kEvent && direction == kInput ? 1 : 0;
}

tresult GateComponent::getBusInfo(int32 type, int32 direction, int32 index, BusInfo& bus) {
    if (index != 0 || index >= getBusCount(type, direction)) {
        return kInvalidArgument;
    }
    bus.mediaType = type;
    bus.direction = direction;
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    if (type == kAudio) {
        bus.channelCount = 2;
        copyText(direction == kInput ? "Input" : "Output", bus.name, 128);
    } else {
        bus.channelCount = kNoteChannels;
        copyText("MIDI Input", bus.name, 128);
    }
    return kResultOk;
}

tresult GateComponent::getRoutingInfo(RoutingInfo&, RoutingInfo&) {
    return kNotImplemented;
}

tresult GateComponent::activateBus(int32 type, int32 direction, int32 index, TBool) {
    return index == 0 && index < getBusCount(type, direction) ? kResultOk : kInvalidArgument;
}

tresult GateComponent::setActive(TBool state) {
    // Switching off drops every sounding note and pending event, as a suspended effect does; switching on
    // changes nothing, so the first block starts from the suspended state either way.
    if (!state) {
        core.suspend();
        bypass.restart();
    }
    return kResultOk;
}

tresult GateComponent::setState(IBStream* state) {
    SavedState saved;
    if (!readSavedState(state, &saved)) {
        return kResultFalse;
    }
    applyState(core, saved);
    bypass.on.store(saved.bypass, std::memory_order_relaxed); // a switch fades as a host's change does
    return kResultOk;
}

tresult GateComponent::getState(IBStream* state) {
    SavedState saved = captureState(core);
    saved.bypass = bypass.on.load(std::memory_order_relaxed);
    return writeSavedState(state, saved) ? kResultOk : kResultFalse;
}

tresult GateComponent::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                          SpeakerArrangement* outputs, int32 numOuts) {
    const bool stereo = numIns == 1 && numOuts == 1 && inputs != nullptr && outputs != nullptr &&
                        inputs[0] == kStereo && outputs[0] == kStereo;
    return stereo ? kResultTrue : kResultFalse;
}

tresult GateComponent::getBusArrangement(int32 direction, int32 index, SpeakerArrangement& arrangement) {
    if (index != 0 || (direction != kInput && direction != kOutput)) {
        return kInvalidArgument;
    }
    arrangement = kStereo;
    return kResultOk;
}

tresult GateComponent::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 GateComponent::getLatencySamples() {
    return 0;
}

tresult GateComponent::setupProcessing(ProcessSetup& setup) {
    if (setup.symbolicSampleSize != kSample32) {
        return kResultFalse;
    }
    core.setSampleRate(static_cast<float>(setup.sampleRate));
    return kResultOk;
}

tresult GateComponent::setProcessing(TBool state) {
    if (!state) {
        core.suspend();
        bypass.restart();
    }
    return kResultOk;
}

void GateComponent::Bypass::beforePiece(const float* in0, const float* in1, std::int32_t frames) {
    // An in-place render overwrites the input.
    std::memmove(dry[0].get(), in0, static_cast<std::size_t>(frames) * sizeof(float));
    std::memmove(dry[1].get(), in1, static_cast<std::size_t>(frames) * sizeof(float));
}

void GateComponent::Bypass::afterPiece(float* out0, float* out1, std::int32_t frames) {
    // The gate keeps running beneath the bypass, so that notes held across it sound on when it ends. A switch
    // fades between the two as the floor fades: one step of 1/18 a sample, the ends exact.
    float* const out[2] = {out0, out1};
    const bool switchedOn = on.load(std::memory_order_relaxed);
    const int32 target = switchedOn ? kFloorFadeLength : 0;
    int32 i = 0;
    for (; i < frames && fade != target; ++i) {
        fade += switchedOn ? 1 : -1;
        const float share = static_cast<float>(fade) * kFloorFadeStep;
        for (int c = 0; c < 2; ++c) {
            const float input = dry[c][i];
            float& sample = out[c][i];
            sample = fade == kFloorFadeLength ? input : sample + (input - sample) * share;
        }
    }
    if (switchedOn) {
        for (int c = 0; c < 2; ++c) {
            std::memcpy(out[c] + i, dry[c].get() + i, static_cast<std::size_t>(frames - i) * sizeof(float));
        }
    }
}

void GateComponent::Bypass::setLayerParameter(std::int32_t, float value) {
    on.store(value >= 0.5f, std::memory_order_relaxed);
}

bool GateComponent::takeChanges(IParameterChanges& changes, int32 count, int32 frames) {
    // The first queue of a parameter with points counts, as a host sends one; so does the first queue of the
    // all-notes-off parameter. The host's controller 123 arrives as its points; they do not split the block:
    // each enters the core as the MIDI message would, before the notes.
    constexpr int32 kBypassIndex = kNumParams; // the layer's first parameter, as the core counts
    unsigned taken = 0;                        // bit per index: its queue was read
    bool notesOffTaken = false;
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes.getParameterData(i);
        if (queue == nullptr) {
            continue;
        }
        const ParamID id = queue->getParameterId();
        if (id == kAllNotesOffParamId) {
            const int32 points = notesOffTaken ? 0 : queue->getPointCount();
            notesOffTaken = true;
            for (int32 p = 0; p < points; ++p) {
                int32 offset = 0;
                ParamValue value = 0.0; // a controller 123 carries 0 and means the same whatever it carries
                if (queue->getPoint(p, offset, value) == kResultOk) {
                    core.addMidiMessage(kControlChange, kCtrlAllNotesOff, 0, std::clamp(offset, 0, frames));
                }
            }
            continue;
        }
        if (id >= static_cast<ParamID>(kNumParams) && id != kBypassParamId) {
            continue;
        }
        const int32 index = id == kBypassParamId ? kBypassIndex : static_cast<int32>(id);
        const int32 points = (taken >> index) & 1u ? 0 : queue->getPointCount();
        taken |= points > 0 ? 1u << index : 0u;
        for (int32 p = 0; p < points; ++p) {
            int32 offset = 0;
            ParamValue hostValue = 0.0;
            float value = 0.0f;
            if (queue->getPoint(p, offset, hostValue) == kResultOk && normalisedValue(hostValue, &value)) {
                core.queueParameterChange(index, value, offset);
            }
        }
    }
    return (taken >> kBypassIndex) & 1u;
}

void GateComponent::takeNotes(IEventList& events, int32 count, int32 frames) {
    for (int32 i = 0; i < count; ++i) {
        Event event; // filled by the host when it answers kResultOk
        if (events.getEvent(i, event) != kResultOk || event.busIndex != 0) {
            continue;
        }
        // A note-off's entry holds velocity 0, as a MIDI note-off's does.
        std::int32_t channel;
        std::int32_t pitch;
        std::int32_t velocity;
        if (event.type == Event::kNoteOnEvent) {
            channel = event.noteOn.channel;
            pitch = event.noteOn.pitch;
            velocity = midiVelocity(event.noteOn.velocity, true);
        } else if (event.type == Event::kNoteOffEvent) {
            channel = event.noteOff.channel;
            pitch = event.noteOff.pitch;
            velocity = 0;
        } else {
            continue;
        }
        if (static_cast<std::uint32_t>(pitch) <= 127 && static_cast<std::uint32_t>(channel) < kNoteChannels) {
            core.addNote(pitch, velocity, channel, std::clamp(event.sampleOffset, 0, frames));
        }
    }
}

void GateComponent::processWithoutAudio(ProcessData& data, int32 frames) {
    // Nothing to render into: silence whatever outputs there are; the parameters still move.
    for (int32 index = 0; data.outputs != nullptr && index < data.numOutputs; ++index) {
        AudioBusBuffers& bus = data.outputs[index];
        for (int32 c = 0; bus.channelBuffers32 != nullptr && c < bus.numChannels; ++c) {
            if (bus.channelBuffers32[c] != nullptr) {
                std::fill_n(bus.channelBuffers32[c], frames, 0.0f);
            }
        }
        if (frames > 0 && bus.channelBuffers32 != nullptr) {
            bus.silenceFlags = silentChannels(bus.channelBuffers32, bus.numChannels, frames);
        }
    }
    core.applyChangesWithoutAudio(&bypass);
}

tresult GateComponent::process(ProcessData& data) {
    if (data.symbolicSampleSize != kSample32) {
        return kResultFalse;
    }
    const int32 frames = std::max(data.numSamples, 0);

    // The host's lists read once: the changes of the core's parameters and of the bypass queued in the core,
    // the notes in its list. The core walks the block once, splitting it at each change and handing each
    // piece its notes; the bypass, while it has points, is on or fades, goes over each piece. At one offset
    // the parameter changes act first, then an all-notes-off, then the note events, so that a note that
    // starts on the sample of a panic sounds and only the notes before it are let go.
    IParameterChanges* changes = data.inputParameterChanges;
    const int32 numQueues = changes != nullptr ? changes->getParameterCount() : 0;
    const bool bypassPoints = numQueues > 0 && takeChanges(*changes, numQueues, frames);

    const float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    bool audio = frames == 0;
    if (!audio && data.numInputs >= 1 && data.numOutputs >= 1 && data.inputs != nullptr &&
        data.outputs != nullptr) {
        const AudioBusBuffers& input = data.inputs[0];
        const AudioBusBuffers& output = data.outputs[0];
        if (input.numChannels >= 2 && output.numChannels >= 2 && input.channelBuffers32 != nullptr &&
            output.channelBuffers32 != nullptr) {
            in[0] = input.channelBuffers32[0];
            in[1] = input.channelBuffers32[1];
            out[0] = output.channelBuffers32[0];
            out[1] = output.channelBuffers32[1];
            audio = in[0] != nullptr && in[1] != nullptr && out[0] != nullptr && out[1] != nullptr;
        }
    }
    if (!audio) {
        processWithoutAudio(data, frames);
        return kResultOk;
    }

    IEventList* events = data.inputEvents;
    const int32 numEvents = events != nullptr ? events->getEventCount() : 0;
    if (numEvents > 0) {
        takeNotes(*events, numEvents, frames);
    }
    core.renderReplacingWithChanges(in[0], in[1], out[0], out[1], frames,
                                    bypassPoints || bypass.isOn() ? &bypass : nullptr);
    if (frames > 0) {
        data.outputs[0].silenceFlags =
            (isSilent(out[0], frames) ? uint64{1} : 0) | (isSilent(out[1], frames) ? uint64{2} : 0);
    }
    return kResultOk;
}

uint32 GateComponent::getTailSamples() {
    return kNoTail;
}

uint32 GateComponent::getProcessContextRequirements() {
    return 0;
}

tresult GateComponent::connect(IConnectionPoint* other) {
    return peer.connect(other);
}

tresult GateComponent::disconnect(IConnectionPoint* other) {
    return peer.disconnect(other);
}

tresult GateComponent::notify(IMessage* message) {
    // The controller sends nothing: parameters reach the component through the host's changes and states.
    return message != nullptr ? kResultFalse : kInvalidArgument;
}

} // namespace keyhold::vst3
