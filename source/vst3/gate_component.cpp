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
    if (component == nullptr) {
        return nullptr;
    }
    for (std::unique_ptr<float[]>& channel : component->dry) {
        channel.reset(new (std::nothrow) float[kMaxScratchFrames]);
    }
    if (!component->core.isReady() || component->dry[0] == nullptr || component->dry[1] == nullptr) {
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
        bypassFade = bypass.load(std::memory_order_relaxed) ? kFloorFadeLength : 0;
    }
    return kResultOk;
}

tresult GateComponent::setState(IBStream* state) {
    SavedState saved;
    if (!readSavedState(state, &saved)) {
        return kResultFalse;
    }
    applyState(core, saved);
    bypass.store(saved.bypass, std::memory_order_relaxed); // a switch fades as a host's change does
    return kResultOk;
}

tresult GateComponent::getState(IBStream* state) {
    SavedState saved = captureState(core);
    saved.bypass = bypass.load(std::memory_order_relaxed);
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
        bypassFade = bypass.load(std::memory_order_relaxed) ? kFloorFadeLength : 0;
    }
    return kResultOk;
}

void GateComponent::renderRange(IEventList* events, IParamValueQueue* notesOff, const Stereo& io, int32 start,
                                int32 end, int32 frames, bool last, bool withDry) {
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
        Event event; // filled by the host when it answers kResultOk
        std::int32_t pitch = 0;
        std::int32_t velocity = 0;
        std::int32_t channel = 0;
        if (events->getEvent(i, event) != kResultOk || !noteOf(event, &pitch, &velocity, &channel)) {
            continue;
        }
        const int32 offset = std::clamp(event.sampleOffset, 0, frames);
        if (offset >= start && (offset < end || last)) {
            core.addNote(pitch, velocity, channel, offset - start);
            added = true;
        }
    }
    if (end > start || added) {
        core.sortEvents();
        if (end > start) {
            if (withDry) {
                keepDry(io, start, end);
            }
            core.renderReplacing(io.in[0] + start, io.in[1] + start, io.out[0] + start, io.out[1] + start,
                                 end - start);
            if (withDry) {
                mixDry(io, start, end);
            }
        } else {
            core.renderReplacing(nullptr, nullptr, nullptr, nullptr, 0);
        }
    }
}

void GateComponent::keepDry(const Stereo& io, int32 start, int32 end) {
    for (int c = 0; c < 2; ++c) {
        std::memmove(dry[c].get(), io.in[c] + start, static_cast<std::size_t>(end - start) * sizeof(float));
    }
}

void GateComponent::mixDry(const Stereo& io, int32 start, int32 end) {
    // The gate keeps running beneath the bypass, so that notes held across it sound on when it ends. A switch
    // fades between the two as the floor fades: one step of 1/18 a sample, the ends exact.
    const bool on = bypass.load(std::memory_order_relaxed);
    const int32 target = on ? kFloorFadeLength : 0;
    int32 i = start;
    for (; i < end && bypassFade != target; ++i) {
        bypassFade += on ? 1 : -1;
        const float share = static_cast<float>(bypassFade) * kFloorFadeStep;
        for (int c = 0; c < 2; ++c) {
            const float input = dry[c][i - start];
            float& out = io.out[c][i];
            out = bypassFade == kFloorFadeLength ? input : out + (input - out) * share;
        }
    }
    if (on) {
        for (int c = 0; c < 2; ++c) {
            std::memcpy(io.out[c] + i, dry[c].get() + (i - start),
                        static_cast<std::size_t>(end - i) * sizeof(float));
        }
    }
}

tresult GateComponent::process(ProcessData& data) {
    if (data.symbolicSampleSize != kSample32) {
        return kResultFalse;
    }
    const int32 frames = std::max(data.numSamples, 0);

    // The host's queues, found once: one per parameter of the core's, then the bypass's. The host's
    // controller 123 arrives as points of the all-notes-off parameter; they do not split the block: each
    // enters the core as the MIDI message would, with the notes.
    constexpr int32 kBypassCursor = kNumParams;
    IParamValueQueue* queues[kNumParams + 1] = {};
    bool anyCoreQueue = false; // most blocks bring neither: the slots are then not read back
    bool anyBypassQueue = false;
    IParamValueQueue* notesOff = nullptr;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 count = changes->getParameterCount();
        for (int32 i = 0; i < count; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr) {
                continue;
            }
            const ParamID id = queue->getParameterId();
            if (id == kAllNotesOffParamId) {
                notesOff = notesOff != nullptr ? notesOff : queue;
            } else if (id < static_cast<ParamID>(kNumParams) || id == kBypassParamId) {
                IParamValueQueue*& slot = queues[id == kBypassParamId ? kBypassCursor : id];
                // The first queue of a parameter with points counts, as a host sends one.
                if (slot == nullptr && queue->getPointCount() > 0) {
                    slot = queue;
                    (id == kBypassParamId ? anyBypassQueue : anyCoreQueue) = true;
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

    if (audio && !anyBypassQueue && !dryNeeded()) {
        // The usual block, the bypass off and staying off: the host's lists read once, the changes queued in
        // the core, which splits the block at each and hands each piece its notes. At one offset the
        // parameter changes act first, then an all-notes-off, then the note events: the core keeps the
        // messages of one offset in the order they are added. So a note that starts on the sample of a panic
        // sounds, and only the notes before it are let go.
        for (int32 id = 0; anyCoreQueue && id < kNumParams; ++id) {
            IParamValueQueue* queue = queues[id];
            const int32 points = queue != nullptr ? queue->getPointCount() : 0;
            for (int32 p = 0; p < points; ++p) {
                int32 offset = 0;
                ParamValue hostValue = 0.0;
                float value = 0.0f;
                if (queue->getPoint(p, offset, hostValue) == kResultOk &&
                    normalisedValue(hostValue, &value)) {
                    core.queueParameterChange(id, value, offset);
                }
            }
        }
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
            data.outputs[0].silenceFlags = silentChannels(io.out, 2, frames);
        }
        return kResultOk;
    }

    processInRanges(data, io, audio, frames, queues, notesOff);
    return kResultOk;
}

// The bypass switches, is on or still fading, or there is no audio: a walk of its own, split at every change
// of the core's parameters and of the bypass, each range taking its notes from the host's lists.
void GateComponent::processInRanges(ProcessData& data, const Stereo& io, bool audio, int32 frames,
                                    IParamValueQueue* const* queues, IParamValueQueue* notesOff) {
    constexpr int32 kBypassCursor = kNumParams;
    ChangeCursor cursors[kNumParams + 1];
    for (int32 slot = 0; slot <= kBypassCursor; ++slot) {
        if (queues[slot] != nullptr) {
            cursors[slot].queue = queues[slot];
            cursors[slot].count = queues[slot]->getPointCount();
            cursors[slot].fetch();
        }
    }
    if (!audio) {
        // Nothing to render into: silence whatever outputs there are; the parameters still move.
        for (int32 bus = 0; data.outputs != nullptr && bus < data.numOutputs; ++bus) {
            AudioBusBuffers& out = data.outputs[bus];
            for (int32 c = 0; out.channelBuffers32 != nullptr && c < out.numChannels; ++c) {
                if (out.channelBuffers32[c] != nullptr) {
                    std::fill_n(out.channelBuffers32[c], frames, 0.0f);
                }
            }
            if (frames > 0 && out.channelBuffers32 != nullptr) {
                out.silenceFlags = silentChannels(out.channelBuffers32, out.numChannels, frames);
            }
        }
    }

    // Split the block at every change: render up to it, then apply it, so that each value acts from the
    // sample its point names. While the bypass needs the input kept, a range is at most the scratch's length.
    int32 position = 0;
    for (;;) {
        int32 next = -1;
        for (const ChangeCursor& cursor : cursors) {
            if (cursor.pending() && (next < 0 || cursor.at(position, frames) < next)) {
                next = cursor.at(position, frames);
            }
        }
        int32 end = next < 0 ? frames : next;
        const bool withDry = audio && dryNeeded();
        if (withDry) {
            end = std::min(end, position + kMaxScratchFrames);
        }
        const bool last = next < 0 && end == frames;
        if (audio) {
            renderRange(data.inputEvents, notesOff, io, position, end, frames, last, withDry);
        }
        position = end;
        if (last) {
            break;
        }
        for (int32 id = 0; id <= kBypassCursor; ++id) {
            ChangeCursor& cursor = cursors[id];
            while (cursor.pending() && cursor.at(position, frames) == position) {
                if (id == kBypassCursor) {
                    bypass.store(cursor.value >= 0.5f, std::memory_order_relaxed);
                } else {
                    core.setParameter(id, cursor.value);
                }
                cursor.advance();
            }
        }
    }
    if (audio && frames > 0) {
        data.outputs[0].silenceFlags = silentChannels(io.out, 2, frames);
    }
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
