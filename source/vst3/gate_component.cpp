#include "vst3/gate_component.h"

#include "core/saved_state.h"
#include "vst3/plugin_identity.h"
#include "vst3/state_stream.h"

#include <algorithm>
#include <cmath>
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

// A note event of bus 0 as the core's note: its pitch, channel and MIDI velocity (0 for a note-off, which
// is what a MIDI note-off's entry holds); false for every other event.
bool noteOf(const Event& event, std::int32_t* pitch, std::int32_t* velocity, std::int32_t* channel) {
    if (event.busIndex != 0) {
        return false;
    }
    if (event.type == Event::kNoteOnEvent) {
        *channel = event.noteOn.channel;
        *pitch = event.noteOn.pitch;
        *velocity = midiVelocity(event.noteOn.velocity, true);
    } else if (event.type == Event::kNoteOffEvent) {
        *channel = event.noteOff.channel;
        *pitch = event.noteOff.pitch;
        *velocity = 0;
    } else {
        return false;
    }
    return *pitch >= 0 && *pitch <= 127 && *channel >= 0 && *channel < kNoteChannels;
}

} // namespace

// The two channels of the main buses for one block.
struct GateComponent::Stereo {
    const float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
};

GateComponent* GateComponent::create() {
    auto* component = new (std::nothrow) GateComponent;
    if (component != nullptr && !component->core.isReady()) {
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
                        {IConnectionPoint::iid, static_cast<IConnectionPoint*>(this)}});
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
    }
    return kResultOk;
}

tresult GateComponent::setState(IBStream* state) {
    SavedState saved;
    if (!readSavedState(state, &saved)) {
        return kResultFalse;
    }
    applyState(core, saved);
    return kResultOk;
}

tresult GateComponent::getState(IBStream* state) {
    return writeSavedState(state, captureState(core)) ? kResultOk : kResultFalse;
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
    }
    return kResultOk;
}

tresult GateComponent::process(ProcessData& data) {
    if (data.symbolicSampleSize != kSample32) {
        return kResultFalse;
    }
    const int32 frames = std::max(data.numSamples, 0);

    // The host's changes, read once: each point is queued in the core, which splits the block at it. The
    // host's controller 123 arrives as points of the all-notes-off parameter; they do not split the block,
    // each enters the core as the MIDI message would, with the notes.
    IParamValueQueue* notesOff = nullptr;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        bool taken[kNumParams] = {};
        const int32 queues = changes->getParameterCount();
        for (int32 i = 0; i < queues; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr) {
                continue;
            }
            const ParamID id = queue->getParameterId();
            if (id == kAllNotesOffParamId) {
                notesOff = notesOff != nullptr ? notesOff : queue;
            } else if (id < static_cast<ParamID>(kNumParams) && !taken[id]) {
                const int32 points = queue->getPointCount();
                for (int32 p = 0; p < points; ++p) {
                    int32 offset = 0;
                    ParamValue hostValue = 0.0;
                    float value = 0.0f;
                    if (queue->getPoint(p, offset, hostValue) == kResultOk &&
                        normalisedValue(hostValue, &value)) {
                        core.queueParameterChange(static_cast<std::int32_t>(id), value, offset);
                        taken[id] = true;
                    }
                }
            }
        }
    }

    Stereo io;
    bool audio = frames == 0;
    if (!audio && data.numInputs >= 1 && data.numOutputs >= 1 && data.inputs != nullptr &&
        data.outputs != nullptr) {
        const AudioBusBuffers& in = data.inputs[0];
        const AudioBusBuffers& out = data.outputs[0];
        if (in.numChannels >= 2 && out.numChannels >= 2 && in.channelBuffers32 != nullptr &&
            out.channelBuffers32 != nullptr) {
            io = {{in.channelBuffers32[0], in.channelBuffers32[1]},
                  {out.channelBuffers32[0], out.channelBuffers32[1]}};
            audio =
                io.in[0] != nullptr && io.in[1] != nullptr && io.out[0] != nullptr && io.out[1] != nullptr;
        }
    }
    if (!audio) {
        // Nothing to render into: silence whatever outputs there are; the parameters still move.
        for (int32 bus = 0; data.outputs != nullptr && bus < data.numOutputs; ++bus) {
            const AudioBusBuffers& out = data.outputs[bus];
            for (int32 c = 0; out.channelBuffers32 != nullptr && c < out.numChannels; ++c) {
                if (out.channelBuffers32[c] != nullptr) {
                    std::fill_n(out.channelBuffers32[c], frames, 0.0f);
                }
            }
        }
        core.applyChangesWithoutAudio();
        return kResultOk;
    }

    // The notes, read once. At one offset the parameter changes act first (the core splits the block before
    // them), then an all-notes-off, then the note events: the core keeps the messages of one offset in the
    // order they are added. So a note that starts on the sample of a panic sounds, and only the notes before
    // it are let go.
    const int32 points = notesOff != nullptr ? notesOff->getPointCount() : 0;
    for (int32 i = 0; i < points; ++i) {
        int32 pointOffset = 0;
        ParamValue value = 0.0; // a controller 123 carries 0 and means the same whatever it carries
        if (notesOff->getPoint(i, pointOffset, value) == kResultOk) {
            core.addMidiMessage(kControlChange, kCtrlAllNotesOff, 0, std::clamp(pointOffset, 0, frames));
        }
    }
    IEventList* events = data.inputEvents;
    const int32 count = events != nullptr ? events->getEventCount() : 0;
    for (int32 i = 0; i < count; ++i) {
        Event event; // filled by the host when it answers kResultOk
        std::int32_t pitch = 0;
        std::int32_t velocity = 0;
        std::int32_t channel = 0;
        if (events->getEvent(i, event) == kResultOk && noteOf(event, &pitch, &velocity, &channel)) {
            core.addNote(pitch, velocity, channel, std::clamp(event.sampleOffset, 0, frames));
        }
    }
    core.renderReplacingWithChanges(io.in[0], io.in[1], io.out[0], io.out[1], frames);
    if (frames > 0) {
        data.outputs[0].silenceFlags = 0;
    }
    return kResultOk;
}

uint32 GateComponent::getTailSamples() {
    return kNoTail;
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
