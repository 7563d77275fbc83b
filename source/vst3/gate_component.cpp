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
    const long scaled = std::lround(std::min(velocity, 1.0f) * 127.0f);
    return static_cast<std::uint8_t>(noteOn ? std::max(scaled, 1L) : scaled);
}

// The MIDI message of a note event of bus 0; false for every other event.
bool midiMessage(const Event& event, std::uint8_t* message) {
    if (event.busIndex != 0) {
        return false;
    }
    int16 channel;
    int16 pitch;
    if (event.type == Event::kNoteOnEvent) {
        channel = event.noteOn.channel;
        pitch = event.noteOn.pitch;
        message[0] = 0x90;
        message[2] = midiVelocity(event.noteOn.velocity, true);
    } else if (event.type == Event::kNoteOffEvent) {
        channel = event.noteOff.channel;
        pitch = event.noteOff.pitch;
        message[0] = 0x80;
        message[2] = midiVelocity(event.noteOff.velocity, false);
    } else {
        return false;
    }
    if (pitch < 0 || pitch > 127 || channel < 0 || channel >= kNoteChannels) {
        return false;
    }
    message[0] = static_cast<std::uint8_t>(message[0] | channel);
    message[1] = static_cast<std::uint8_t>(pitch);
    return true;
}

} // namespace

// The two channels of the main buses for one block.
struct GateComponent::Stereo {
    const float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
};

// Walks one parameter's queue of changes in the order of its points.
struct GateComponent::ChangeCursor {
    IParamValueQueue* queue = nullptr;
    int32 count = 0;
    int32 index = 0;
    int32 offset = 0;
    float value = 0.0f;

    // Moves to the next readable point from `index` on; false when the queue is used up. [audio thread]
    bool fetch() {
        for (; queue != nullptr && index < count; ++index) {
            ParamValue hostValue = 0.0;
            if (queue->getPoint(index, offset, hostValue) == kResultOk &&
                normalisedValue(hostValue, &value)) {
                return true;
            }
        }
        queue = nullptr;
        return false;
    }
    bool pending() const { return queue != nullptr; }
    // The point's offset, held to the walk's position and the block. [audio thread]
    int32 at(int32 position, int32 frames) const { return std::clamp(offset, position, frames); }
    void advance() {
        ++index;
        fetch();
    }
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
                        {IConnectionPoint::iid, static_cast<IConnectionPoint*>(this)},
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

void GateComponent::renderRange(IEventList* events, IParamValueQueue* notesOff, const Stereo& io, int32 start,
                                int32 end, int32 frames, bool last) {
    // At one offset the parameter changes act first (the block is split before them), then an all-notes-off,
    // then the note events: the core keeps the messages of one offset in the order they are added. So a note
    // that starts on the sample of a panic sounds, and only the notes before it are let go.
    bool added = false;
    const int32 points = notesOff != nullptr ? notesOff->getPointCount() : 0;
    for (int32 i = 0; i < points; ++i) {
        int32 pointOffset = 0;
        ParamValue value = 0.0; // a controller 123 carries 0 and means the same whatever it carries
        if (notesOff->getPoint(i, pointOffset, value) != kResultOk) {
            continue;
        }
        const int32 offset = std::clamp(pointOffset, 0, frames);
        if (offset >= start && (offset < end || last)) {
            core.addMidiMessage(kControlChange, kCtrlAllNotesOff, 0, offset - start);
            added = true;
        }
    }
    const int32 count = events != nullptr ? events->getEventCount() : 0;
    for (int32 i = 0; i < count; ++i) {
        Event event{};
        std::uint8_t message[3];
        if (events->getEvent(i, event) != kResultOk || !midiMessage(event, message)) {
            continue;
        }
        const int32 offset = std::clamp(event.sampleOffset, 0, frames);
        if (offset >= start && (offset < end || last)) {
            core.addMidiMessage(message[0], message[1], message[2], offset - start);
            added = true;
        }
    }
    if (end > start || added) {
        core.sortEvents();
        if (end > start) {
            core.renderReplacing(io.in[0] + start, io.in[1] + start, io.out[0] + start, io.out[1] + start,
                                 end - start);
        } else {
            core.renderReplacing(nullptr, nullptr, nullptr, nullptr, 0);
        }
    }
}

tresult GateComponent::process(ProcessData& data) {
    if (data.symbolicSampleSize != kSample32) {
        return kResultFalse;
    }
    const int32 frames = std::max(data.numSamples, 0);

    // The host's controller 123 arrives as points of the all-notes-off parameter. They do not split the
    // block: each enters the core as the MIDI message would, with the notes of its range.
    ChangeCursor cursors[kNumParams];
    IParamValueQueue* notesOff = nullptr;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 queues = changes->getParameterCount();
        for (int32 i = 0; i < queues; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr) {
                continue;
            }
            const ParamID id = queue->getParameterId();
            if (id == kAllNotesOffParamId) {
                notesOff = notesOff != nullptr ? notesOff : queue;
            } else if (id < static_cast<ParamID>(kNumParams) && !cursors[id].pending()) {
                cursors[id].queue = queue;
                cursors[id].count = queue->getPointCount();
                cursors[id].fetch();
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
    }

    // Split the block at every change: render up to it, then apply it, so that each value acts from the
    // sample its point names.
    int32 position = 0;
    for (;;) {
        int32 next = -1;
        for (const ChangeCursor& cursor : cursors) {
            if (cursor.pending() && (next < 0 || cursor.at(position, frames) < next)) {
                next = cursor.at(position, frames);
            }
        }
        const bool last = next < 0;
        const int32 end = last ? frames : next;
        if (audio) {
            renderRange(data.inputEvents, notesOff, io, position, end, frames, last);
        }
        position = end;
        if (last) {
            break;
        }
        for (int32 id = 0; id < kNumParams; ++id) {
            ChangeCursor& cursor = cursors[id];
            while (cursor.pending() && cursor.at(position, frames) == position) {
                core.setParameter(id, cursor.value);
                cursor.advance();
            }
        }
    }
    if (audio && frames > 0) {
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
