// The plug-in core every format adapter drives: the gate engine with all of its state, the three parameters
// (shared with host threads as atomics), the program name, and the seam through which parameter changes reach
// an editor. It knows no plug-in interface and no toolkit. An adapter translates its format's calls into
// these and nothing more.
#pragma once

#include "core/parameters.h"
#include "engine/gate_constants.h"
#include "engine/gate_renderer.h"
#include "engine/gate_state.h"

#include <atomic>
#include <cstdint>

namespace keyhold {

// Told of every parameter stored through GateCore::setParameter, after the store. [any thread]
class ParameterObserver {
public:
    virtual ~ParameterObserver() = default;
    virtual void parameterChanged(std::int32_t index, float value) = 0;
};

constexpr int kProgramNameSize = 32; // 31 characters and the terminator

// Parameter changes one block may carry at their own samples; more than this still take effect, at the end of
// the block.
constexpr std::int32_t kMaxParameterChanges = 1024;

// Parameters of an adapter's own that change at samples of a block as the core's do (a host's bypass): queued
// with indices kNumParams.. kNumParams + kMaxLayerParams - 1 and handed to the adapter's BlockLayer.
constexpr std::int32_t kMaxLayerParams = 1;

// What an adapter puts over the gate's output within the core's block walk: its own parameters' changes at
// their samples, and around each piece's render while it is on. [audio thread, called by the block walk]
class BlockLayer {
public:
    // The longest piece the layer takes while on.
    static constexpr std::int32_t kMaxPieceFrames = kMaxScratchFrames;
    // True when the coming piece, of one sample or more, needs the layer: the piece is then at most
    // kMaxPieceFrames long and the two calls below surround its render.
    virtual bool isOn() const = 0;
    // Before the render: the piece's input (the render may overwrite it, the outputs may alias it).
    virtual void beforePiece(const float* in0, const float* in1, std::int32_t frames) = 0;
    // After it: the piece's output as the gate left it.
    virtual void afterPiece(float* out0, float* out1, std::int32_t frames) = 0;
    // A change of parameter `index` (counted from 0) of the layer's own, at the sample the walk is at.
    virtual void setLayerParameter(std::int32_t index, float value) = 0;

protected:
    ~BlockLayer() = default;
};

// A parameter change queued for the coming block.
struct ParameterChange {
    std::int32_t offset; // the sample it acts from
    std::int32_t index;
    float value;
};

// What the panel's gate light needs, as the audio thread publishes it after every block: the top bit is set
// while at least one note's voice sounds (its release included), the other 31 bits count the note-ons the
// gate took, wrapping. A note that starts and ends within one block still moves the count.
constexpr std::uint32_t kGateSoundingBit = 0x80000000u;
constexpr std::uint32_t kGateNoteOnMask = 0x7FFFFFFFu;

class GateCore {
public:
    // Allocates every buffer the instance will use and ends suspended, with the initial parameter values.
    GateCore();
    ~GateCore();
    GateCore(const GateCore&) = delete;
    GateCore& operator=(const GateCore&) = delete;

    // False when a buffer could not be allocated; such a core is never handed to a host.
    bool isReady() const;

    // Stores the value as given (no clamping); the slope is stored before its ramp time and the floor before
    // its gain. Any other index changes nothing. Then tells the observer, whatever the index. [any thread]
    void setParameter(std::int32_t index, float value);
    // The stored value: 1 the velocity influence, 2 the floor, any other index the slope. [any thread]
    float getParameter(std::int32_t index) const;
    // Null removes it. [UI thread, while no other thread sets a parameter]
    void setParameterObserver(ParameterObserver* observer);

    // The rate time is counted at; a rate not above 0 counts as 44100. [UI thread, while suspended]
    void setSampleRate(float sampleRate);
    float sampleRate() const;

    // One raw MIDI message for the coming block, at `offset` samples into it: kept if it drives the gate and
    // the list has room, dropped without a word otherwise. [audio thread]
    void addMidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t offset) {
        const std::int32_t held = gate.events.count;
        gate.events.add(status, data1, data2, offset);
        // A note-on the list took moves the gate light's count.
        if (gate.events.count != held && (status & 0xF0) == 0x90 && data2 != 0) {
            ++noteOns;
        }
    }
    // A note-on (velocity 1..127) or note-off (velocity 0) of note 0..127 on MIDI channel 0..15, as
    // addMidiMessage takes the note's message. [audio thread]
    void addNote(std::int32_t note, std::int32_t velocity, std::int32_t channel, std::int32_t offset) {
        const std::int32_t held = gate.events.count;
        gate.events.addNote(note, velocity, channel, offset);
        if (gate.events.count != held && velocity != 0) {
            ++noteOns;
        }
    }
    // Orders the messages added since the last block by offset (stable). Call once after the intake, before
    // the block is rendered. [audio thread]
    void sortEvents();

    // Adds the gated input to out0 and out1 (the host's `process`). Empties the event list. [audio thread]
    void renderAdding(const float* in0, const float* in1, float* out0, float* out1, std::int32_t frames);
    // Overwrites out0 and out1 with the gated input; outputs may alias the inputs in any way. Empties the
    // event list. [audio thread]
    void renderReplacing(const float* in0, const float* in1, float* out0, float* out1, std::int32_t frames) {
        // The steady block changes nothing the gate light shows: what the last block published stands.
        if (!renderSteadyBlock(gate, in0, in1, out0, out1, frames)) {
            renderChangingBlock(in0, in1, out0, out1, frames);
        }
    }

    // For formats whose parameter changes come with the block, at a sample each: changes `index` to `value`
    // from sample `offset` of the coming block on; indices from kNumParams on are the layer's (see
    // BlockLayer). One parameter's changes act in the order queued, a change queued for an earlier sample
    // than the one before it acting where that one does. [audio thread]
    void queueParameterChange(std::int32_t index, float value, std::int32_t offset);
    // The block walk of those formats: sorts the MIDI messages added since the last block once, splits the
    // block at each queued change (render up to it, store it, go on), and hands each piece the messages that
    // fall in it. At one sample the changes act first, then the messages in the order added. A layer, when
    // given, takes its own parameters' changes and, while on, surrounds each piece's render. Outputs may
    // alias the inputs as in renderReplacing. Empties the message list and the change queue. [audio thread]
    void renderReplacingWithChanges(const float* in0, const float* in1, float* out0, float* out1,
                                    std::int32_t frames, BlockLayer* layer = nullptr) {
        if (numChanges != 0 || layer != nullptr) {
            renderInPieces(in0, in1, out0, out1, frames, layer);
            return;
        }
        // The usual block: no change (so no value came late either), one piece.
        gate.events.sort();
        renderReplacing(in0, in1, out0, out1, frames);
    }
    // A block without audio: stores the queued changes in order (the layer's in the layer, when given) and
    // drops the messages. [audio thread]
    void applyChangesWithoutAudio(BlockLayer* layer = nullptr);
    // True when no voice sounds, no message waits and the floor's fade is over: until the next message the
    // output is the input times floorGain() and rendering changes nothing. [audio thread, between renders]
    bool isAtRest() const {
        return !gate.soundingNotes.any() && gate.events.count == 0 && gate.floorFadeState == kFloorOpen;
    }
    // The floor's linear gain, 0 at the silent end. [any thread]
    float floorGain() const { return gate.floorGain.load(std::memory_order_relaxed); }

    // The gate light's value as the last block left it (see kGateSoundingBit). [any thread]
    std::uint32_t gateActivity() const { return activity.load(std::memory_order_relaxed); }
    // Where that value lives, for a panel that reads it from another object. [any thread]
    const std::atomic<std::uint32_t>& gateActivitySource() const { return activity; }

    // Silences every voice, drops pending events, restarts the floor fade; the parameters stay. [any thread,
    // never during a render]
    void suspend();

    // [UI thread] The name is cut to kProgramNameSize - 1 bytes.
    void setProgramName(const char* name);
    const char* programName() const;

private:
    // One store, no wait: the panel reads it at its own tick. [audio thread, or any thread between blocks]
    void publishActivity() {
        activity.store((noteOns & kGateNoteOnMask) | (gate.soundingNotes.any() ? kGateSoundingBit : 0u),
                       std::memory_order_relaxed);
    }

    friend struct GateCoreAccess; // lets tests look at the engine's state

    // renderReplacing for every block but the steady one of one level. [audio thread]
    void renderChangingBlock(const float* in0, const float* in1, float* out0, float* out1,
                             std::int32_t frames);
    void renderInPieces(const float* in0, const float* in1, float* out0, float* out1, std::int32_t frames,
                        BlockLayer* layer);
    // Renders samples start..end-1 with the messages of the sorted list's first numMessages from `next` on
    // that fall before `end` (all that are left when `last`), in pieces the layer can take while it is on;
    // moves `next` past what it handed over.
    void renderSpan(const float* in0, const float* in1, float* out0, float* out1, std::int32_t start,
                    std::int32_t end, bool last, std::int32_t numMessages, std::int32_t& next,
                    BlockLayer* layer);
    // Stores one queued value: the core's parameter, or the layer's. [audio thread]
    void applyChange(std::int32_t index, float value, BlockLayer* layer);
    // The values that came when the queue was full, then an empty queue. [audio thread]
    void applyLateValues(BlockLayer* layer);
    void sortChanges();
    void clearChanges();
    // Renders samples start..end-1 with messages first..last-1 of the sorted list. [audio thread]
    void renderPiece(const float* in0, const float* in1, float* out0, float* out1, std::int32_t start,
                     std::int32_t end, std::int32_t first, std::int32_t last);

    GateState gate; // holds the ramp time, velocity influence and floor gain the engine reads
    ParameterChange* changes = nullptr; // kMaxParameterChanges, the coming block's, in the order queued
    std::int32_t numChanges = 0;
    // Per parameter for the coming block: the offset of its last queued change (the lowest int: none), and
    // the value that arrived when the queue was full (NaN: none), stored after the block.
    std::int32_t lastChangeOffset[kNumParams + kMaxLayerParams] = {};
    float lateValue[kNumParams + kMaxLayerParams] = {};
    std::atomic<float> values[kNumParams]; // as stored, by ParameterIndex
    std::atomic<float> rate{44100.0f};
    std::atomic<ParameterObserver*> observer{nullptr};
    std::uint32_t noteOns = 0; // audio thread only
    std::atomic<std::uint32_t> activity{0};
    char name[kProgramNameSize] = {};
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

} // namespace keyhold
