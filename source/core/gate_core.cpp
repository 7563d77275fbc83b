#include "core/gate_core.h"

#include "engine/gate_constants.h"
#include "engine/gate_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace keyhold {

namespace {

constexpr const char* kInitialProgramName = "push the button";

// Where the engine reads each parameter, in the form the table's engineValue gives.
std::atomic<float> GateState::*const kEngineField[kNumParams] = {
    &GateState::rampSeconds,
    &GateState::velocityInfluence,
    &GateState::floorGain,
};

} // namespace

GateCore::GateCore() {
    gate.voices = new (std::nothrow) NoteVoice[kNumVoices]();
    gate.events.entries = new (std::nothrow) MidiEventEntry[kMaxEvents];
    gate.events.sortScratch = new (std::nothrow) MidiEventEntry[kMaxEvents];
    gate.scratchLeft = new (std::nothrow) float[kMaxScratchFrames];
    gate.scratchRight = new (std::nothrow) float[kMaxScratchFrames];
    gate.savedVoices = new (std::nothrow) NoteVoice[kNumVoices]();
    changes = new (std::nothrow) ParameterChange[kMaxParameterChanges];
    clearChanges();
    std::strcpy(name, kInitialProgramName);

    for (const ParameterInfo& info : kParameters) {
        values[info.index].store(info.initial, std::memory_order_relaxed);
        (gate.*kEngineField[info.index]).store(info.engineValue(info.initial), std::memory_order_relaxed);
    }

    suspend();
}

GateCore::~GateCore() {
    delete[] gate.voices;
    delete[] gate.events.entries;
    delete[] gate.events.sortScratch;
    delete[] gate.scratchLeft;
    delete[] gate.scratchRight;
    delete[] gate.savedVoices;
    delete[] changes;
}

bool GateCore::isReady() const {
    return gate.voices != nullptr && gate.events.entries != nullptr && gate.events.sortScratch != nullptr &&
           gate.scratchLeft != nullptr && gate.scratchRight != nullptr && gate.savedVoices != nullptr &&
           changes != nullptr;
}

void GateCore::setParameter(std::int32_t index, float value) {
    if (isParameterIndex(index)) {
        values[index].store(value, std::memory_order_relaxed);
        (gate.*kEngineField[index]).store(kParameters[index].engineValue(value), std::memory_order_relaxed);
    }
    if (ParameterObserver* listener = observer.load(std::memory_order_acquire)) {
        listener->parameterChanged(index, value);
    }
}

float GateCore::getParameter(std::int32_t index) const {
    return values[isParameterIndex(index) ? index : kSlope].load(std::memory_order_relaxed);
}

void GateCore::setParameterObserver(ParameterObserver* newObserver) {
    observer.store(newObserver, std::memory_order_release);
}

void GateCore::setSampleRate(float sampleRate) {
    rate.store(sampleRate > 0.0f ? sampleRate : static_cast<float>(kFallbackSampleRate),
               std::memory_order_relaxed);
}

float GateCore::sampleRate() const {
    return rate.load(std::memory_order_relaxed);
}

void GateCore::sortEvents() {
    gate.events.sort();
}

void GateCore::renderAdding(const float* in0, const float* in1, float* out0, float* out1,
                            std::int32_t frames) {
    renderBlock(gate, rate.load(std::memory_order_relaxed), in0, in1, out0, out1, frames);
    publishActivity();
}

void GateCore::renderChangingBlock(const float* in0, const float* in1, float* out0, float* out1,
                                   std::int32_t frames) {
    if (renderSteadyVoices(gate, in0, in1, out0, out1, frames)) {
        return; // as for the steady block of one level, the gate light's value stands
    }
    renderBlockReplacing(gate, rate.load(std::memory_order_relaxed), in0, in1, out0, out1, frames);
    publishActivity();
}

void GateCore::queueParameterChange(std::int32_t index, float value, std::int32_t offset) {
    if (index < 0 || index >= kNumParams + kMaxLayerParams) {
        return;
    }
    // Never before the parameter's previous change: one parameter's changes keep the order they came in.
    offset = std::max(offset, lastChangeOffset[index]);
    lastChangeOffset[index] = offset;
    if (numChanges == kMaxParameterChanges || !std::isnan(lateValue[index])) {
        lateValue[index] = value; // the queue is full: the last of these acts when the block is done
        return;
    }
    changes[numChanges++] = {offset, index, value};
}

void GateCore::clearChanges() {
    numChanges = 0;
    for (int index = 0; index < kNumParams + kMaxLayerParams; ++index) {
        lastChangeOffset[index] = std::numeric_limits<std::int32_t>::min();
        lateValue[index] = std::numeric_limits<float>::quiet_NaN();
    }
}

// Stable, by offset: a block brings a few changes, each parameter's already in order.
void GateCore::sortChanges() {
    for (std::int32_t i = 1; i < numChanges; ++i) {
        const ParameterChange change = changes[i];
        std::int32_t j = i;
        for (; j > 0 && changes[j - 1].offset > change.offset; --j) {
            changes[j] = changes[j - 1];
        }
        changes[j] = change;
    }
}

void GateCore::renderPiece(const float* in0, const float* in1, float* out0, float* out1, std::int32_t start,
                           std::int32_t end, std::int32_t first, std::int32_t last) {
    // The engine renders the piece as a block of its own: it sees only the piece's messages, their offsets
    // counted from the piece's start. Each message is handed over once.
    MidiEventEntry* const all = gate.events.entries;
    for (std::int32_t j = first; j < last; ++j) {
        all[j].offset = all[j].offset > start ? all[j].offset - start : 0;
    }
    gate.events.entries = all + first;
    gate.events.count = last - first;
    renderBlockReplacing(gate, rate.load(std::memory_order_relaxed), in0 + start, in1 + start, out0 + start,
                         out1 + start, end - start);
    gate.events.entries = all;
}

void GateCore::applyChange(std::int32_t index, float value, BlockLayer* layer) {
    if (index < kNumParams) {
        setParameter(index, value);
    } else if (layer != nullptr) {
        layer->setLayerParameter(index - kNumParams, value);
    }
}

void GateCore::applyLateValues(BlockLayer* layer) {
    for (int index = 0; index < kNumParams + kMaxLayerParams; ++index) {
        if (!std::isnan(lateValue[index])) {
            applyChange(index, lateValue[index], layer);
        }
    }
    clearChanges();
}

void GateCore::renderSpan(const float* in0, const float* in1, float* out0, float* out1, std::int32_t start,
                          std::int32_t end, bool last, std::int32_t numMessages, std::int32_t& next,
                          BlockLayer* layer) {
    const MidiEventEntry* const messages = gate.events.entries;
    // At least one piece, so that the messages at the block's end are applied when the last span is empty.
    do {
        // An empty piece (at the block's end) only applies its messages: nothing for the layer.
        const bool layered = layer != nullptr && end > start && layer->isOn();
        const std::int32_t pieceEnd = layered ? std::min(end, start + BlockLayer::kMaxPieceFrames) : end;
        std::int32_t stop = next;
        if (last && pieceEnd == end) {
            stop = numMessages;
        } else {
            while (stop < numMessages && messages[stop].offset < pieceEnd) {
                ++stop;
            }
        }
        if (layered) {
            layer->beforePiece(in0 + start, in1 + start, pieceEnd - start);
        }
        renderPiece(in0, in1, out0, out1, start, pieceEnd, next, stop);
        if (layered) {
            layer->afterPiece(out0 + start, out1 + start, pieceEnd - start);
        }
        next = stop;
        start = pieceEnd;
    } while (start < end);
}

void GateCore::renderInPieces(const float* in0, const float* in1, float* out0, float* out1,
                              std::int32_t frames, BlockLayer* layer) {
    gate.events.sort();
    sortChanges();
    const std::int32_t length = std::max(frames, 0);
    const std::int32_t numMessages = gate.events.count; // each piece's render sets the count to its own
    std::int32_t start = 0;
    std::int32_t next = 0; // the first message not handed over yet
    for (std::int32_t c = 0; c < numChanges; ++c) {
        const ParameterChange& change = changes[c];
        const std::int32_t at = std::clamp(change.offset, start, length);
        if (at > start) {
            renderSpan(in0, in1, out0, out1, start, at, false, numMessages, next, layer);
            start = at;
        }
        applyChange(change.index, change.value, layer);
    }
    // The rest, also when empty: the messages at the block's end are applied, and the list is emptied.
    renderSpan(in0, in1, out0, out1, start, length, true, numMessages, next, layer);
    gate.events.clear();
    publishActivity(); // once for the block, as the gate light reads it
    applyLateValues(layer);
}

void GateCore::applyChangesWithoutAudio(BlockLayer* layer) {
    sortChanges();
    for (std::int32_t c = 0; c < numChanges; ++c) {
        applyChange(changes[c].index, changes[c].value, layer);
    }
    applyLateValues(layer);
    gate.events.clear();
}

void GateCore::suspend() {
    if (gate.voices == nullptr) {
        return; // a core whose buffers are missing is never handed to a host
    }
    resetGate(gate);
    publishActivity();
}

void GateCore::setProgramName(const char* newName) {
    // The text may be longer than the buffer: keep what fits.
    const std::size_t length = strnlen(newName, kProgramNameSize - 1);
    std::memmove(name, newName, length);
    name[length] = '\0';
}

const char* GateCore::programName() const {
    return name;
}

} // namespace keyhold
