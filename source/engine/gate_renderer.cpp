#include "engine/gate_renderer.h"

#include "engine/gate_constants.h"
#include "engine/mix_kernels.h"
#include "engine/note_voices.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace keyhold {

// The words for parts of a block: a stretch runs from one event offset to the next; a run is what one pass
// mixes, at most kRunFrames of a stretch; a piece is what the scratch holds of the input, at most
// kMaxScratchFrames of the block.

namespace {

// Long stretches are mixed in runs of this many samples, so that the pass of every sounding voice over a run
// stays within the first-level cache. Every output sample still receives its contributions in the same order.
constexpr std::int32_t kRunFrames = 1024;

void clearBoth(const StereoSpan& c, std::int32_t from, std::int32_t count) {
    std::fill_n(c.out0 + from, count, 0.0f);
    std::fill_n(c.out1 + from, count, 0.0f);
}

template <typename Visit> void forEachNote(const SoundingNotes& notes, Visit&& visit) {
    for (int word = 0; word < 2; ++word) {
        for (std::uint64_t bits = notes.bits[word]; bits != 0; bits &= bits - 1) {
            visit(word * 64 + std::countr_zero(bits));
        }
    }
}

// What holds for a whole stretch, fixed at its first sample and kept across the runs it is mixed in.
struct Stretch {
    SoundingNotes sounding; // the voices that sounded when the stretch began
    bool floorOn;           // the floor is added, until a fade-out ends within the stretch
};

Stretch beginStretch(GateState& gate, const SoundingNotes& sounding) {
    Stretch stretch{sounding, true};
    if (sounding.any()) {
        // A sounding voice fades an open floor out; an interrupted fade-in just stops where it was.
        if (gate.floorFadeState == kFloorOpen) {
            gate.floorFadeState = kFloorFadingOut;
        }
        stretch.floorOn = gate.floorFadeState == kFloorFadingOut;
    }
    return stretch;
}

// Mixes one voice over samples from to from + count - 1. The envelope is taken in segments (ramp, held,
// silent) instead of a step per sample; the samples that end a ramp go through stepVoiceEnvelope itself.
// Sounding with no ramp pending: gain 1.0 on every sample until an event changes it.
bool isSustained(const NoteVoice& voice) {
    return voice.attackLength == 0 && voice.releaseLength == 0 && voice.velocity != 0;
}

// One sample of one contribution with the loops' arithmetic, without their setup: dense events cut stretches
// down to a sample or two. Channel 0 first, as in the loops.
void mixSample(MixMode mode, const StereoSpan& c, std::int32_t i, float level, double gain) {
    const double scale = level;
    const double previous0 = mode == MixMode::Add ? static_cast<double>(c.out0[i]) : 0.0;
    c.out0[i] = static_cast<float>(static_cast<double>(c.in0[i]) * scale * gain + previous0);
    const double previous1 = mode == MixMode::Add ? static_cast<double>(c.out1[i]) : 0.0;
    c.out1[i] = static_cast<float>(static_cast<double>(c.in1[i]) * scale * gain + previous1);
}

// A ramp's run; one sample of it gets the gain first * step, as the loop's first sample does. apart: Add mode
// into outputs that share memory with neither input nor each other.
void mixRampRun(MixMode mode, const StereoSpan& c, std::int32_t i, std::int32_t run, float level,
                std::int32_t first, std::int32_t direction, float step, bool apart) {
    if (run == 1) {
        mixSample(mode, c, i, level, static_cast<double>(first) * static_cast<double>(step));
    } else if (apart) {
        addRampApart(c, i, run, level, first, direction, step);
    } else {
        mixRamp(mode, c, i, run, level, first, direction, step);
    }
}

// Mixes a sounding voice from `from` on until it falls silent or `count` samples are done; returns the sample
// after its last contribution (from + count unless it fell silent). apart as for mixRampRun.
std::int32_t renderVoiceUntilSilent(NoteVoice& voice, const StereoSpan& c, std::int32_t from,
                                    std::int32_t count, MixMode mode, bool apart = false) {
    const float level = voice.levelFactor;
    const std::int32_t end = from + count;
    if (isSustained(voice)) {
        // Sustained, the usual case: one held segment.
        mixHeld(mode, c, from, count, level);
        return end;
    }
    std::int32_t i = from;
    while (i < end) {
        const std::int32_t left = end - i;
        if (voice.attackLength != 0) {
            const std::int32_t pos = voice.attackPos;
            if (pos < voice.attackLength) {
                const auto run = static_cast<std::int32_t>(
                    std::min<std::int64_t>(left, std::int64_t{voice.attackLength} - pos));
                mixRampRun(mode, c, i, run, level, pos, 1, voice.fadeStep, apart);
                voice.attackPos = pos + run;
                i += run;
            } else {
                mixSample(mode, c, i, level, stepVoiceEnvelope(voice));
                i += 1;
            }
        } else if (voice.releaseLength != 0) {
            const std::int32_t pos = voice.releasePos;
            const auto run =
                static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{pos} - 1, 0, left));
            if (run > 0) {
                mixRampRun(mode, c, i, run, level, pos - 1, -1, voice.fadeStep, apart);
                voice.releasePos = pos - run;
                i += run;
            } else {
                mixSample(mode, c, i, level, stepVoiceEnvelope(voice));
                i += 1;
            }
        } else {
            if (voice.velocity == 0) {
                return i;
            }
            mixHeld(mode, c, i, left, level);
            i = end;
        }
    }
    return end;
}

void renderVoice(NoteVoice& voice, const StereoSpan& c, std::int32_t from, std::int32_t count, MixMode mode) {
    const std::int32_t end = from + count;
    const std::int32_t stop = renderVoiceUntilSilent(voice, c, from, count, mode);
    if (stop < end) {
        // Fell silent within the stretch: its zero contributions still count, to the bit.
        mixConstant(mode, c, stop, end - stop, voice.levelFactor, 0.0);
    }
}

// Mixes the floor over samples from to from + count - 1 and advances its fade. Returns where it stopped:
// before the end when a fade-out ends, which also sets ended (no more floor in this stretch).
std::int32_t renderFloor(GateState& gate, float floorGain, const StereoSpan& c, std::int32_t from,
                         std::int32_t count, MixMode mode, bool& ended) {
    const std::int32_t end = from + count;
    std::int32_t i = from;
    while (i < end) {
        const std::int32_t left = end - i;
        const std::int32_t counter = gate.floorFadeCounter;
        switch (gate.floorFadeState) {
        case kFloorFadingIn: {
            const std::int32_t run = std::clamp(kFloorFadeLength - counter, 0, left);
            mixRamp(mode, c, i, run, floorGain, counter, 1, kFloorFadeStep);
            gate.floorFadeCounter = counter + run;
            i += run;
            if (gate.floorFadeCounter >= kFloorFadeLength) {
                gate.floorFadeState = kFloorOpen;
            }
            break;
        }
        case kFloorOpen:
            mixHeld(mode, c, i, left, floorGain);
            return end;
        case kFloorFadingOut: {
            const std::int32_t run = std::clamp(counter - 1, 0, left);
            mixRamp(mode, c, i, run, floorGain, counter - 1, -1, kFloorFadeStep);
            gate.floorFadeCounter = counter - run;
            i += run;
            if (i < end) {
                // The counter reaches 0 on this sample: the fade-out is over and this stretch gets no floor.
                gate.floorFadeCounter = 0;
                gate.floorFadeState = kFloorFadingIn;
                ended = true;
                return i;
            }
            break;
        }
        default:
            ended = true;
            return i;
        }
    }
    return end;
}

bool overlaps(const float* a, const float* b, std::int32_t count) {
    const auto first = reinterpret_cast<std::uintptr_t>(a);
    const auto second = reinterpret_cast<std::uintptr_t>(b);
    const auto bytes = static_cast<std::uintptr_t>(count) * sizeof(float);
    return first < second + bytes && second < first + bytes;
}

// The output starts inside the input, after its first sample: writing an output sample overwrites an input
// sample further on in the block.
bool aheadOf(const float* out, const float* in, std::int32_t count) {
    const auto o = reinterpret_cast<std::uintptr_t>(out);
    const auto i = reinterpret_cast<std::uintptr_t>(in);
    return o > i && o < i + static_cast<std::uintptr_t>(count) * sizeof(float);
}

// Four channels of count samples, no output sharing memory with an input or the other output. Each test is
// one unsigned comparison: two ranges of the same length overlap when their starts lie closer than it.
bool apart(const float* in0, const float* in1, const float* out0, const float* out1, std::int32_t count) {
    const auto bytes = static_cast<std::uintptr_t>(count) * sizeof(float);
    // An int, not a bool, so the five tests combine without branches.
    const auto near = [bytes](const float* a, const float* b) -> int {
        return reinterpret_cast<std::uintptr_t>(a) - reinterpret_cast<std::uintptr_t>(b) + (bytes - 1) <
               2 * bytes - 1;
    };
    return !(near(out0, out1) | near(out0, in0) | near(out0, in1) | near(out1, in0) | near(out1, in1));
}

// The sustained voices gathered so far in a run, mixed in one pass when a voice of another kind or the end of
// the voices comes.
struct HeldVoices {
    float levels[kNumVoices];
    std::int32_t count = 0;
    // Every level gathered is exactly 1.0 (the usual case: velocity influence 0, or velocity 127), so the
    // sum may stay in float lanes. An int, so that keeping it up to date is one AND per voice.
    int allUnit = 1;

    void add(float level) {
        levels[count++] = level;
        allUnit &= static_cast<int>(level == 1.0f);
    }
};

[[gnu::always_inline]] inline void mixHeldSoFar(HeldVoices& held, const StereoSpan& c, std::int32_t from,
                                                std::int32_t count, MixMode& next) {
    if (held.count != 0) {
        if (held.allUnit != 0) {
            mixUnitVoices(next, c, from, count, held.count);
        } else {
            mixHeldVoices(next, c, from, count, held.levels, held.count);
        }
        next = MixMode::Add;
        held.count = 0;
        held.allUnit = 1;
    }
}

// A voice in a ramp or falling silent, after the sustained voices before it. Out of the loop over the
// voices, which stays short for the usual run of sustained voices only.
[[gnu::noinline]] void renderChangingVoice(GateState& gate, int note, HeldVoices& held, const StereoSpan& c,
                                           std::int32_t from, std::int32_t count, MixMode& next) {
    mixHeldSoFar(held, c, from, count, next);
    NoteVoice& voice = gate.voices[note];
    renderVoice(voice, c, from, count, next);
    next = MixMode::Add;
    if (voice.velocity == 0) {
        // Its release ended: still rendered to the end of the stretch, from the next one on skipped.
        gate.voiceFellSilent(note);
    }
}

// The floor over a run, after the voices; clears what the floor leaves of a run nothing was mixed into.
[[gnu::noinline]] void renderRunFloor(GateState& gate, Stretch& stretch, const StereoSpan& c,
                                      std::int32_t from, std::int32_t count, MixMode next) {
    bool ended = false;
    const float floorGain = gate.floorGain.load(std::memory_order_relaxed);
    const std::int32_t reached = renderFloor(gate, floorGain, c, from, count, next, ended);
    if (ended) {
        stretch.floorOn = false;
    }
    if (next == MixMode::Replace && reached < from + count) {
        clearBoth(c, reached, from + count - reached);
    }
}

// A stretch of one sample, the usual kind where events are dense: each voice's envelope step and its
// contribution in turn, without the loops' setup. Each contribution is read from and stored to the outputs
// as the loops do, channel 0 first, so an output that is also an input behaves as it does there.
void renderOneSample(GateState& gate, const Stretch& stretch, const StereoSpan& c, std::int32_t i,
                     MixMode& next) {
    if (next == MixMode::Replace) {
        // The outputs are apart from the inputs and from each other, so the running sums can stay in
        // registers: each contribution is added to the previous sum rounded to float, as storing and
        // reloading it would round it, and only the last is stored. Nothing waits on a store and a reload
        // between two voices.
        if (!stretch.sounding.any()) {
            return;
        }
#if defined(__SSE2__)
        // Both channels in one register, channel 0 in the low lane: the same operations, lane by lane.
        const __m128d x = _mm_set_pd(static_cast<double>(c.in1[i]), static_cast<double>(c.in0[i]));
        __m128d previous = _mm_setzero_pd();
        __m128d sum = previous;
        forEachNote(stretch.sounding, [&](int note) {
            NoteVoice& voice = gate.voices[note];
            const __m128d scale = _mm_set1_pd(static_cast<double>(voice.levelFactor));
            const __m128d gain = _mm_set1_pd(stepVoiceEnvelope(voice));
            sum = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(x, scale), gain), previous);
            previous = _mm_cvtps_pd(_mm_cvtpd_ps(sum));
            if (voice.velocity == 0) {
                gate.voiceFellSilent(note);
            }
        });
        const __m128 result = _mm_cvtpd_ps(sum);
        c.out0[i] = _mm_cvtss_f32(result);
        c.out1[i] = _mm_cvtss_f32(_mm_shuffle_ps(result, result, 1));
#else
        const double x0 = c.in0[i];
        const double x1 = c.in1[i];
        double previous0 = 0.0;
        double previous1 = 0.0;
        double sum0 = 0.0;
        double sum1 = 0.0;
        forEachNote(stretch.sounding, [&](int note) {
            NoteVoice& voice = gate.voices[note];
            const double scale = voice.levelFactor;
            const double gain = stepVoiceEnvelope(voice);
            sum0 = x0 * scale * gain + previous0;
            sum1 = x1 * scale * gain + previous1;
            previous0 = static_cast<double>(static_cast<float>(sum0));
            previous1 = static_cast<double>(static_cast<float>(sum1));
            if (voice.velocity == 0) {
                gate.voiceFellSilent(note);
            }
        });
        c.out0[i] = static_cast<float>(sum0);
        c.out1[i] = static_cast<float>(sum1);
#endif
        next = MixMode::Add;
        return;
    }
    forEachNote(stretch.sounding, [&](int note) {
        NoteVoice& voice = gate.voices[note];
        const double scale = voice.levelFactor;
        const double gain = stepVoiceEnvelope(voice);
        const bool first = next == MixMode::Replace;
        c.out0[i] = static_cast<float>(static_cast<double>(c.in0[i]) * scale * gain +
                                       (first ? 0.0 : static_cast<double>(c.out0[i])));
        c.out1[i] = static_cast<float>(static_cast<double>(c.in1[i]) * scale * gain +
                                       (first ? 0.0 : static_cast<double>(c.out1[i])));
        next = MixMode::Add;
        if (voice.velocity == 0) {
            gate.voiceFellSilent(note);
        }
    });
}

void mixVoices(GateState& gate, const Stretch& stretch, const StereoSpan& c, std::int32_t from,
               std::int32_t count, MixMode& next);

// Mixes samples from to from + count - 1 of a stretch, at most kRunFrames: the voices it began with in note
// order, then the floor. In Replace mode the first contribution to a sample overwrites it and a sample that
// gets none is set to 0.0.
void renderRun(GateState& gate, Stretch& stretch, const StereoSpan& c, std::int32_t from, std::int32_t count,
               MixMode mode) {
    // One sustained voice, the run met most often: straight to its loop, past the gathering of levels.
    const std::uint64_t low = stretch.sounding.bits[0];
    const std::uint64_t high = stretch.sounding.bits[1];
    if ((low == 0) != (high == 0) && ((low | high) & ((low | high) - 1)) == 0) {
        const NoteVoice& voice = gate.voices[low != 0 ? std::countr_zero(low) : 64 + std::countr_zero(high)];
        if (isSustained(voice)) {
            mixHeld(mode, c, from, count, voice.levelFactor);
            if (stretch.floorOn) {
                renderRunFloor(gate, stretch, c, from, count, MixMode::Add);
            }
            return;
        }
    }
    MixMode next = mode;
    if (count == 1) {
        renderOneSample(gate, stretch, c, from, next);
    } else {
        mixVoices(gate, stretch, c, from, count, next);
    }
    if (stretch.floorOn) {
        renderRunFloor(gate, stretch, c, from, count, next);
    } else if (next == MixMode::Replace) {
        clearBoth(c, from, count);
    }
}

// The voices of a run longer than a sample, sustained ones next to each other in one pass.
void mixVoices(GateState& gate, const Stretch& stretch, const StereoSpan& c, std::int32_t from,
               std::int32_t count, MixMode& next) {
    HeldVoices held;
    forEachNote(stretch.sounding, [&](int note) {
        const NoteVoice& voice = gate.voices[note];
        if (isSustained(voice)) {
            held.add(voice.levelFactor);
        } else {
            renderChangingVoice(gate, note, held, c, from, count, next);
        }
    });
    mixHeldSoFar(held, c, from, count, next);
}

// Mixes samples from to from + count - 1 of a stretch, run by run.
void renderRuns(GateState& gate, Stretch& stretch, const StereoSpan& c, std::int32_t from, std::int32_t count,
                MixMode mode) {
    const std::int32_t end = from + count;
    for (std::int32_t start = from; start < end; start += kRunFrames) {
        renderRun(gate, stretch, c, start, std::min(kRunFrames, end - start), mode);
    }
}

// Walks the block: each stretch between event offsets goes to mix(stretch, start, count), each event
// is applied at its offset, and the list is emptied. Offsets are held to 0..sampleFrames (and to no earlier
// than the previous one), so no event reaches outside the host's buffers.
// At each stretch boundary, windows(pos, j, sampleRate) may render a stretch or more from pos on itself, with
// the events from j on that fall in them, and move pos and j past them (returning true).
struct NoWindows {
    bool operator()(std::int32_t&, std::int32_t&, float) const { return false; }
};

template <typename Mix, typename Windows = NoWindows>
void walkBlock(GateState& gate, float hostSampleRate, std::int32_t sampleFrames, Mix&& mix,
               Windows&& windows = {}) {
    const float sampleRate = hostSampleRate > 0.0f ? hostSampleRate : static_cast<float>(kFallbackSampleRate);
    const std::int32_t frames = std::max(sampleFrames, 0);
    const std::int32_t numEvents = std::clamp(gate.events.count, 0, kMaxEvents);
    auto renderStretch = [&](std::int32_t start, std::int32_t end) {
        Stretch stretch = beginStretch(gate, gate.soundingNotes);
        mix(stretch, start, end - start);
    };
    if (numEvents == 0) {
        // The usual block: one stretch and nothing to apply.
        if (frames > 0) {
            renderStretch(0, frames);
        }
        gate.events.clear();
        return;
    }
    std::int32_t pos = 0;
    bool boundary = true; // pos is where a stretch begins, not yet offered to windows
    for (std::int32_t j = 0; j <= numEvents; ++j) {
        if (boundary) {
            boundary = false;
            while (j < numEvents && windows(pos, j, sampleRate)) {
            }
        }
        const std::int32_t end =
            j < numEvents ? std::clamp(gate.events.entries[j].offset, pos, frames) : frames;
        if (end > pos) {
            renderStretch(pos, end);
            pos = end;
            boundary = true;
        }
        if (j < numEvents) {
            gate.applyEvent(gate.events.entries[j], sampleRate);
        }
    }
    gate.events.clear();
}

} // namespace

void renderBlock(GateState& gate, float hostSampleRate, const float* in0, const float* in1, float* out0,
                 float* out1, std::int32_t sampleFrames) {
    gate.forgetSteadyBlock();
    walkBlock(gate, hostSampleRate, sampleFrames,
              [&](Stretch& stretch, std::int32_t start, std::int32_t count) {
                  renderRuns(gate, stretch, StereoSpan{in0, in1, out0, out1}, start, count, MixMode::Add);
              });
}

namespace {

// What a block changes of the gate besides the voices, kept with gate.savedVoices.
struct WalkStart {
    std::int32_t numEvents;
    std::int32_t floorFadeState;
    std::int32_t floorFadeCounter;
    SoundingNotes soundingNotes;
};

WalkStart saveWalkStart(GateState& gate) {
    std::copy_n(gate.voices, kNumVoices, gate.savedVoices);
    return {gate.events.count, gate.floorFadeState, gate.floorFadeCounter, gate.soundingNotes};
}

void restoreWalkStart(GateState& gate, const WalkStart& start) {
    std::copy_n(gate.savedVoices, kNumVoices, gate.voices);
    gate.events.count = start.numEvents;
    gate.floorFadeState = start.floorFadeState;
    gate.floorFadeCounter = start.floorFadeCounter;
    gate.soundingNotes = start.soundingNotes;
}

// Advances the voices and the floor over `count` samples of a stretch as rendering them would, mixing
// silence into the scratch instead of touching the host's buffers.
void advanceStretch(GateState& gate, Stretch& stretch, std::int32_t count) {
    const StereoSpan silence{gate.scratchLeft, gate.scratchLeft, gate.scratchRight, gate.scratchRight};
    for (std::int32_t done = 0; done < count; done += kMaxScratchFrames) {
        renderRuns(gate, stretch, silence, 0, std::min(kMaxScratchFrames, count - done), MixMode::Add);
    }
}

// Outputs that start inside the inputs, further on: each scratch-sized piece overwrites input of the pieces
// after it, so the pieces are rendered last to first. Each needs the gate as it stood at its first sample, so
// the block is walked again from its start for every piece, the samples before the piece advancing the gate
// without sound; a last walk leaves the gate as the block ends. The output of a sample depends only on its
// own input and the gate's state, so the order of the pieces changes no bit.
void renderPiecesLastToFirst(GateState& gate, float hostSampleRate, const float* in0, const float* in1,
                             float* out0, float* out1, std::int32_t sampleFrames) {
    const WalkStart walkStart = saveWalkStart(gate);
    const std::int32_t pieces = (sampleFrames - 1) / kMaxScratchFrames + 1;
    for (std::int32_t piece = pieces - 1; piece >= -1; --piece) {
        restoreWalkStart(gate, walkStart);
        // The silence advanceStretch mixes; the piece's input replaces it once the walk reaches the piece.
        std::fill_n(gate.scratchLeft, kMaxScratchFrames, 0.0f);
        const std::int32_t pieceStart = piece < 0 ? sampleFrames : piece * kMaxScratchFrames;
        const std::int32_t pieceEnd = std::min(sampleFrames, pieceStart + kMaxScratchFrames);
        bool copied = false;
        walkBlock(gate, hostSampleRate, sampleFrames,
                  [&](Stretch& stretch, std::int32_t start, std::int32_t count) {
                      const std::int32_t stop = start + count;
                      if (start < pieceStart) {
                          const std::int32_t until = std::min(stop, pieceStart);
                          advanceStretch(gate, stretch, until - start);
                          start = until;
                      }
                      if (start >= stop || start >= pieceEnd) {
                          return; // the gate after the piece is walked for a piece before it, or at the end
                      }
                      if (!copied) {
                          const std::int32_t length = pieceEnd - pieceStart;
                          std::memcpy(gate.scratchLeft, in0 + pieceStart, length * sizeof(float));
                          std::memcpy(gate.scratchRight, in1 + pieceStart, length * sizeof(float));
                          clearBoth(StereoSpan{in0, in1, out0, out1}, pieceStart, length);
                          copied = true;
                      }
                      const std::int32_t run = std::min(stop, pieceEnd) - start;
                      const StereoSpan here{gate.scratchLeft + (start - pieceStart),
                                            gate.scratchRight + (start - pieceStart), out0 + start,
                                            out1 + start};
                      renderRuns(gate, stretch, here, 0, run, MixMode::Add);
                  });
    }
}

#if defined(__SSE2__)
// One-sample stretches into separate outputs, the voices stepped and their contributions' products taken,
// whose sums wait to be formed together: the sum of one sample is a chain of dependent additions, each
// rounded before the next, and the chains of several samples run side by side where one alone would keep
// the processor waiting. Each sample gets exactly the additions, in the order, that mixing it at once gives.
class PendingSamples {
public:
    // Steps the voices of a one-sample stretch at sample i with no floor to add, as rendering it would, and
    // keeps their contributions for the sum. [audio thread]
    void add(GateState& gate, const SoundingNotes& sounding, const float* in0, const float* in1, float* out0,
             float* out1, std::int32_t i) {
        __m128d* products = products_[size_];
        // Both channels in one register, channel 0 in the low lane: the same operations, lane by lane.
        const __m128d x = _mm_set_pd(static_cast<double>(in1[i]), static_cast<double>(in0[i]));
        NoteVoice* const voices = gate.voices;
        std::int32_t count = 0;
        // The notes in order, as forEachNote visits them, written out so that everything stays in registers.
        for (int word = 0; word < 2; ++word) {
            for (std::uint64_t bits = sounding.bits[word]; bits != 0; bits &= bits - 1) {
                const int note = word * 64 + std::countr_zero(bits);
                NoteVoice& voice = voices[note];
                const __m128d scale = _mm_set1_pd(static_cast<double>(voice.levelFactor));
                const __m128d gain = _mm_set1_pd(stepVoiceEnvelope(voice));
                products[count++] = _mm_mul_pd(_mm_mul_pd(x, scale), gain);
                if (voice.velocity == 0) {
                    gate.voiceFellSilent(note);
                }
            }
        }
        counts_[size_] = count;
        out0_[size_] = out0 + i;
        out1_[size_] = out1 + i;
        if (++size_ == kSamples) {
            flush();
        }
    }

    // Forms and stores the sums of the samples kept so far. [audio thread]
    void flush() {
        __m128d sum[kSamples];
        __m128d previous[kSamples];
        std::int32_t common = kMaxContributions;
        for (std::int32_t s = 0; s < size_; ++s) {
            sum[s] = _mm_setzero_pd();
            previous[s] = _mm_setzero_pd();
            common = std::min(common, counts_[s]);
        }
        std::int32_t k = 0;
        if (size_ == kSamples) {
            for (; k < common; ++k) {
#pragma GCC unroll 4
                for (std::int32_t s = 0; s < kSamples; ++s) {
                    sum[s] = _mm_add_pd(products_[s][k], previous[s]);
                    previous[s] = _mm_cvtps_pd(_mm_cvtpd_ps(sum[s]));
                }
            }
        }
        for (std::int32_t s = 0; s < size_; ++s) {
            for (std::int32_t j = k; j < counts_[s]; ++j) {
                sum[s] = _mm_add_pd(products_[s][j], previous[s]);
                previous[s] = _mm_cvtps_pd(_mm_cvtpd_ps(sum[s]));
            }
            const __m128 result = _mm_cvtpd_ps(sum[s]);
            *out0_[s] = _mm_cvtss_f32(result);
            *out1_[s] = _mm_cvtss_f32(_mm_shuffle_ps(result, result, 1));
        }
        size_ = 0;
    }

private:
    static constexpr std::int32_t kSamples = 4;
    static constexpr std::int32_t kMaxContributions = kNumVoices;
    __m128d products_[kSamples][kMaxContributions];
    std::int32_t counts_[kSamples];
    float* out0_[kSamples];
    float* out1_[kSamples];
    std::int32_t size_ = 0;
};
#endif

// A window of a block cut by dense events into many short stretches, into outputs apart from the inputs,
// rendered voice by voice instead of stretch by stretch: each voice's envelope runs from one of its own
// events to the next as one ramp or held segment, mixed by the loops, however many stretches other notes'
// events cut it into. The outputs are cleared first and every contribution added, which gives the bits of
// the first contribution in Replace mode (round(product + 0.0)). Each sample still gets its voices'
// contributions in note order, then the floor's, and a voice contributes to exactly the stretches it sounded
// at the start of: one that falls silent contributes zeros to the end of that stretch, then nothing until an
// event of its own. Events of different notes touch different voices, so applying each voice's events in
// their order, voice by voice, leaves every voice as applying them all in order would.
class DenseWindows {
public:
    DenseWindows(GateState& gate, const StereoSpan& c, std::int32_t frames)
        : gate_(gate), c_(c), frames_(frames) {}

    // Renders the window from pos on if it is worth it, and moves pos and j past it. [audio thread]
    bool operator()(std::int32_t& pos, std::int32_t& j, float sampleRate) {
        if (pos < walkUntil_) {
            return false; // within a window found not worth it, walked stretch by stretch
        }
        // A glance a few events ahead settles most blocks whose events are not dense, before any planning.
        const std::int32_t numEvents = std::clamp(gate_.events.count, 0, kMaxEvents);
        if (numEvents - j <= kLookAhead) {
            walkUntil_ = frames_;
            return false;
        }
        const std::int64_t ahead = gate_.events.entries[j + kLookAhead].offset;
        if (ahead - pos > kMaxFramesPerStretch * kLookAhead + kFramesSlack) {
            walkUntil_ = static_cast<std::int32_t>(std::min<std::int64_t>(ahead, frames_));
            return false;
        }
        std::int32_t end = 0;
        bool crowded = false;
        const std::int32_t last = plan(pos, j, end, crowded);
        // Given up on: the stretch by stretch walk takes the next samples without another look, so that a
        // block is not planned over and over.
        walkUntil_ = crowded ? (frames_ - pos > kFrames ? pos + kFrames : frames_) : end;
        if (crowded) {
            return false;
        }
        // Worth it when the stretches are short and each voice's segments long: a loop call per segment
        // costs what stepping a voice by a few samples does.
        if (numStretches_ < kMinStretches || end - pos > kMaxFramesPerStretch * numStretches_ ||
            std::int64_t{end - pos} * voices_ <
                std::int64_t{kMinFramesPerSegment} * (noteEvents_ + voices_)) {
            return false;
        }
        render(j, last, sampleRate);
        pos = end;
        j = last;
        return true;
    }

private:
    static constexpr std::int32_t kFrames = 256;  // stretch starts lie within this many samples of the first
    static constexpr std::int32_t kEvents = 2048; // at most this many events in a window
    static constexpr std::int32_t kMinStretches = 4;
    // Longer stretches on average are left to the stretch by stretch walk, which sums held voices together.
    static constexpr std::int32_t kMaxFramesPerStretch = 2;
    // Shorter segments on average (many events of each note) are left to it too; with 128 voices and
    // stretches of a sample, more than about 32 note events a stretch make them so.
    static constexpr std::int32_t kMinFramesPerSegment = 4;
    static constexpr std::int32_t kMaxNoteEventsPerStretch = 32;
    static constexpr std::int32_t kNoteEventsSlack = 64;
    static constexpr std::int32_t kFramesSlack = 16;
    static constexpr std::int32_t kLookAhead = 8;
    static constexpr std::uint16_t kNone = 0xFFFF;

    // Finds the window's stretches from pos on and the events in them, j to the returned index (exclusive);
    // end is where the window ends, the next event's sample or the block's end. crowded: given up on, the
    // stretches so far too long or their note events too many (end and the rest are then not set).
    std::int32_t plan(std::int32_t pos, std::int32_t j, std::int32_t& end, bool& crowded) {
        const MidiEventEntry* entries = gate_.events.entries;
        const std::int32_t numEvents = std::clamp(gate_.events.count, 0, kMaxEvents);
        const std::int32_t limit = frames_ - pos > kFrames ? pos + kFrames : frames_;
        // Every event of a window is applied with the same ramp time and velocity influence: it is rendered
        // only if each event's own read of them gives the same values.
        seconds_ = gate_.rampSeconds.load(std::memory_order_relaxed);
        influence_ = gate_.velocityInfluence.load(std::memory_order_relaxed);
        starts_[0] = pos;
        numStretches_ = 1;
        SoundingNotes touched = gate_.soundingNotes;
        noteEvents_ = 0;
        std::int32_t previous = pos;
        std::int32_t k = j;
        bool cut = false; // the window stops before an event that falls inside it
        for (; k < numEvents; ++k) {
            const MidiEventEntry& entry = entries[k];
            const std::int32_t at = std::clamp(entry.offset, previous, frames_);
            if (at >= limit) {
                break;
            }
            if (k - j == kEvents || entry.kind == kEventAllNotesOff ||
                gate_.rampSeconds.load(std::memory_order_relaxed) != seconds_ ||
                gate_.velocityInfluence.load(std::memory_order_relaxed) != influence_) {
                cut = true;
                break;
            }
            if (at > starts_[numStretches_ - 1]) {
                if (at - pos > kMaxFramesPerStretch * numStretches_ + kFramesSlack) {
                    crowded = true; // the stretches so far are long: not worth planning further
                    return k;
                }
                starts_[numStretches_++] = at;
            }
            stretchOf_[k - j] = static_cast<std::uint16_t>(numStretches_ - 1);
            previous = at;
            if (entry.kind == kEventNote) {
                touched.set(entry.data1, true);
                if (++noteEvents_ > kMaxNoteEventsPerStretch * numStretches_ + kNoteEventsSlack) {
                    crowded = true;
                    return k;
                }
            }
        }
        voices_ = std::popcount(touched.bits[0]) + std::popcount(touched.bits[1]);
        end = k < numEvents ? std::clamp(entries[k].offset, previous, frames_) : frames_;
        if (cut && end == starts_[numStretches_ - 1]) {
            // The events at the sample the window stops at go with the next window.
            --numStretches_;
            while (k > j && stretchOf_[k - 1 - j] == numStretches_) {
                --k;
            }
        }
        starts_[numStretches_] = end;
        return k;
    }

    void render(std::int32_t j, std::int32_t last, float sampleRate) {
        const MidiEventEntry* entries = gate_.events.entries + j;
        const std::int32_t count = last - j;
        const std::int32_t n = numStretches_;
        clearBoth(c_, starts_[0], starts_[n] - starts_[0]);
        // Each note's events in order, as a chain through the window's events.
        std::uint16_t first[kNumVoices];
        std::uint16_t tail[kNumVoices];
        std::fill_n(first, kNumVoices, kNone);
        SoundingNotes touched = gate_.soundingNotes;
        for (std::int32_t e = 0; e < count; ++e) {
            next_[e] = kNone;
            if (entries[e].kind != kEventNote) {
                continue; // a pitch bend only cuts a stretch
            }
            const int note = entries[e].data1;
            if (first[note] == kNone) {
                first[note] = static_cast<std::uint16_t>(e);
            } else {
                next_[tail[note]] = static_cast<std::uint16_t>(e);
            }
            tail[note] = static_cast<std::uint16_t>(e);
            touched.set(note, true);
        }
        std::fill_n(sounding_, n + 1, 0);
        forEachNote(touched, [&](int note) {
            NoteVoice& voice = gate_.voices[note];
            bool sounds = (gate_.soundingNotes.bits[note >> 6] >> (note & 63) & 1) != 0;
            std::int32_t segment = 0; // the stretch the voice's segment begins in
            for (std::uint16_t e = first[note];; e = next_[e]) {
                const std::int32_t until = e != kNone ? stretchOf_[e] : n;
                if (sounds && until > segment) {
                    const std::int32_t from = starts_[segment];
                    const std::int32_t to = starts_[until];
                    const std::int32_t stop =
                        renderVoiceUntilSilent(voice, c_, from, to - from, MixMode::Add, true);
                    std::int32_t reached = until;
                    if (stop < to) {
                        // Silent from the sample before stop on (or already at from): zeros to the end of
                        // the stretch that sample is in.
                        const std::int32_t fell = std::max(stop - 1, from);
                        reached = static_cast<std::int32_t>(
                            std::upper_bound(starts_ + segment + 1, starts_ + until, fell) - starts_);
                        if (starts_[reached] > stop) {
                            mixConstant(MixMode::Add, c_, stop, starts_[reached] - stop, voice.levelFactor,
                                        0.0);
                        }
                    }
                    sounds = voice.velocity != 0;
                    ++sounding_[segment];
                    --sounding_[reached];
                }
                if (e == kNone) {
                    break;
                }
                applyEventToVoices(entries[e], gate_.voices, sampleRate, seconds_, seconds_, 1.0f,
                                   influence_);
                sounds = voice.velocity != 0;
                segment = until;
            }
            gate_.soundingNotes.set(note, sounds);
        });
        // The floor after the voices, stretch by stretch, as each stretch's start found the voices.
        std::int32_t voices = 0;
        for (std::int32_t s = 0; s < n; ++s) {
            voices += sounding_[s];
            Stretch stretch{SoundingNotes{}, true};
            if (voices > 0) {
                if (gate_.floorFadeState == kFloorOpen) {
                    gate_.floorFadeState = kFloorFadingOut;
                }
                stretch.floorOn = gate_.floorFadeState == kFloorFadingOut;
            }
            for (std::int32_t from = starts_[s]; from < starts_[s + 1] && stretch.floorOn;
                 from += kRunFrames) {
                renderRunFloor(gate_, stretch, c_, from, std::min(kRunFrames, starts_[s + 1] - from),
                               MixMode::Add);
            }
        }
    }

    GateState& gate_;
    const StereoSpan c_;
    const std::int32_t frames_;
    float seconds_ = 0.0f;
    float influence_ = 0.0f;
    std::int32_t numStretches_ = 0;
    std::int32_t walkUntil_ = 0;  // the end of the last window planned
    std::int32_t noteEvents_ = 0; // in the window, and the voices they and the sounding ones make
    std::int32_t voices_ = 0;
    std::int32_t starts_[kFrames + 1];   // the stretches' first samples, then the window's end
    std::int32_t sounding_[kFrames + 1]; // voices starting to sound at a stretch, less those stopping
    std::uint16_t stretchOf_[kEvents];   // each event's stretch
    std::uint16_t next_[kEvents];        // the next event of the same note, or kNone
};

// Any block, in any buffers.
[[gnu::noinline]] void renderReplacingInGeneral(GateState& gate, float hostSampleRate, const float* in0,
                                                const float* in1, float* out0, float* out1,
                                                std::int32_t sampleFrames) {
    const bool separate = sampleFrames > 0 && !overlaps(out0, out1, sampleFrames) &&
                          !overlaps(out0, in0, sampleFrames) && !overlaps(out0, in1, sampleFrames) &&
                          !overlaps(out1, in0, sampleFrames) && !overlaps(out1, in1, sampleFrames);
    if (separate || sampleFrames <= 0) {
        // Inputs stay untouched, so they are read where they are and each output sample is written once.
#if defined(__SSE2__)
        PendingSamples pending;
        walkBlock(
            gate, hostSampleRate, sampleFrames,
            [&](Stretch& stretch, std::int32_t start, std::int32_t count) {
                if (count == 1 && !stretch.floorOn && stretch.sounding.any()) {
                    pending.add(gate, stretch.sounding, in0, in1, out0, out1, start);
                } else {
                    renderRuns(gate, stretch, StereoSpan{in0, in1, out0, out1}, start, count,
                               MixMode::Replace);
                }
            },
            DenseWindows(gate, StereoSpan{in0, in1, out0, out1}, std::max(sampleFrames, 0)));
        pending.flush();
#else
        walkBlock(
            gate, hostSampleRate, sampleFrames,
            [&](Stretch& stretch, std::int32_t start, std::int32_t count) {
                renderRuns(gate, stretch, StereoSpan{in0, in1, out0, out1}, start, count, MixMode::Replace);
            },
            DenseWindows(gate, StereoSpan{in0, in1, out0, out1}, std::max(sampleFrames, 0)));
#endif
        return;
    }
    if (sampleFrames > kMaxScratchFrames) {
        const bool ahead = aheadOf(out0, in0, sampleFrames) || aheadOf(out0, in1, sampleFrames) ||
                           aheadOf(out1, in0, sampleFrames) || aheadOf(out1, in1, sampleFrames);
        const bool behind = aheadOf(in0, out0, sampleFrames) || aheadOf(in1, out0, sampleFrames) ||
                            aheadOf(in0, out1, sampleFrames) || aheadOf(in1, out1, sampleFrames);
        if (ahead && !behind) {
            renderPiecesLastToFirst(gate, hostSampleRate, in0, in1, out0, out1, sampleFrames);
            return;
        }
    }
    // The outputs share memory with the inputs or with each other: copy the inputs aside before the outputs
    // are cleared, a scratch-sized piece at a time, then add into the cleared outputs. An output that starts
    // before its input, or on it, only overwrites input already copied.
    std::int32_t pieceStart = 0;
    std::int32_t pieceEnd = 0;
    walkBlock(
        gate, hostSampleRate, sampleFrames, [&](Stretch& stretch, std::int32_t start, std::int32_t count) {
            const std::int32_t stop = start + count;
            while (start < stop) {
                if (start == pieceEnd) {
                    pieceStart = pieceEnd;
                    pieceEnd = std::min(sampleFrames, pieceStart + kMaxScratchFrames);
                    const std::int32_t length = pieceEnd - pieceStart;
                    std::memcpy(gate.scratchLeft, in0 + pieceStart, length * sizeof(float));
                    std::memcpy(gate.scratchRight, in1 + pieceStart, length * sizeof(float));
                    clearBoth(StereoSpan{in0, in1, out0, out1}, pieceStart, length);
                }
                const std::int32_t run = std::min(stop, pieceEnd) - start;
                const StereoSpan here{gate.scratchLeft + (start - pieceStart),
                                      gate.scratchRight + (start - pieceStart), out0 + start, out1 + start};
                renderRuns(gate, stretch, here, 0, run, MixMode::Add);
                start += run;
            }
        });
}

} // namespace

namespace {

// A block of the steady kind (GateState::SteadyBlock) in these buffers, apart from each other: the blocks
// after it that match are rendered at level without coming here.
void noteSteadyBlock(GateState::SteadyBlock& steady, const float* in0, const float* in1, float* out0,
                     float* out1, std::int32_t sampleFrames, const std::atomic<float>* level) {
    steady.in0 = in0;
    steady.in1 = in1;
    steady.out0 = out0;
    steady.out1 = out1;
    steady.frames = static_cast<std::uint32_t>(sampleFrames);
    steady.level = level;
}

// After a block without events that needed more than one loop, in buffers apart from each other: the block
// after it is steady when every sounding note is sustained, beneath which the floor is off, or when the
// floor is open with no note sounding.
[[gnu::noinline]] void noteSteadyVoices(GateState& gate, const float* in0, const float* in1, float* out0,
                                        float* out1, std::int32_t sampleFrames) {
    GateState::SteadyBlock& steady = gate.steady;
    if (!gate.soundingNotes.any()) {
        if (gate.floorFadeState == kFloorOpen) {
            noteSteadyBlock(steady, in0, in1, out0, out1, sampleFrames, &gate.floorGain);
        }
        return;
    }
    if (gate.floorFadeState != kFloorFadingIn) {
        return; // a fade-out beneath the notes
    }
    std::int32_t count = 0;
    int allUnit = 1;
    bool sustained = true;
    forEachNote(gate.soundingNotes, [&](int note) {
        const NoteVoice& voice = gate.voices[note];
        sustained = sustained && isSustained(voice);
        steady.levels[count++] = voice.levelFactor;
        allUnit &= static_cast<int>(voice.levelFactor == 1.0f);
    });
    if (!sustained) {
        return;
    }
    steady.heldLevel.store(steady.levels[0], std::memory_order_relaxed);
    noteSteadyBlock(steady, in0, in1, out0, out1, sampleFrames, &steady.heldLevel);
    if (count > 1) {
        steady.voicesFrames = steady.frames;
        steady.frames = GateState::SteadyBlock::kNone;
        steady.numVoices = count;
        steady.allUnit = allUnit;
    }
}

// A block without events, of one run, into outputs apart from the inputs, that needs more than the held loop.
[[gnu::noinline]] void renderUsualBlock(GateState& gate, const float* in0, const float* in1, float* out0,
                                        float* out1, std::int32_t sampleFrames) {
    Stretch stretch = beginStretch(gate, gate.soundingNotes);
    renderRun(gate, stretch, StereoSpan{in0, in1, out0, out1}, 0, sampleFrames, MixMode::Replace);
    noteSteadyVoices(gate, in0, in1, out0, out1, sampleFrames);
}

// A block without events, of one run, into outputs apart from the inputs. Most often it is the held loop
// alone, over one note held with the floor off beneath it, or the open floor without a note.
[[gnu::always_inline]] inline void renderApartBlock(GateState& gate, const float* in0, const float* in1,
                                                    float* out0, float* out1, std::int32_t sampleFrames) {
    const std::uint64_t low = gate.soundingNotes.bits[0];
    const std::uint64_t high = gate.soundingNotes.bits[1];
    const std::uint64_t any = low | high;
    if (any == 0) {
        if (gate.floorFadeState == kFloorOpen) {
            noteSteadyBlock(gate.steady, in0, in1, out0, out1, sampleFrames, &gate.floorGain);
            replaceHeldRun(in0, in1, out0, out1, sampleFrames,
                           gate.floorGain.load(std::memory_order_relaxed));
            return;
        }
    } else if (gate.floorFadeState == kFloorFadingIn && (low == 0 || high == 0) && (any & (any - 1)) == 0) {
        const NoteVoice& voice = gate.voices[low != 0 ? std::countr_zero(low) : 64 + std::countr_zero(high)];
        if ((voice.attackLength | voice.releaseLength) == 0 && voice.velocity != 0) { // sustained
            gate.steady.heldLevel.store(voice.levelFactor, std::memory_order_relaxed);
            noteSteadyBlock(gate.steady, in0, in1, out0, out1, sampleFrames, &gate.steady.heldLevel);
            replaceHeldRun(in0, in1, out0, out1, sampleFrames, voice.levelFactor);
            return;
        }
    }
    renderUsualBlock(gate, in0, in1, out0, out1, sampleFrames);
}

// Every block but one without events into the buffers and length of the block before: tests the buffers and
// remembers them when they are apart. Out of line, so that the usual block needs no registers saved.
[[gnu::noinline]] void renderBlockReplacingAfterTest(GateState& gate, float hostSampleRate, const float* in0,
                                                     const float* in1, float* out0, float* out1,
                                                     std::int32_t sampleFrames) {
    if (gate.events.count == 0 && sampleFrames > 0 && sampleFrames <= kRunFrames &&
        apart(in0, in1, out0, out1, sampleFrames)) {
        gate.lastApart = {in0, in1, out0, out1, sampleFrames};
        renderApartBlock(gate, in0, in1, out0, out1, sampleFrames);
        return;
    }
    renderReplacingInGeneral(gate, hostSampleRate, in0, in1, out0, out1, sampleFrames);
}

} // namespace

bool renderSteadyVoices(GateState& gate, const float* in0, const float* in1, float* out0, float* out1,
                        std::int32_t sampleFrames) {
    const GateState::SteadyBlock& steady = gate.steady;
    if (gate.events.count != 0 || static_cast<std::uint32_t>(sampleFrames) != steady.voicesFrames ||
        in0 != steady.in0 || in1 != steady.in1 || out0 != steady.out0 || out1 != steady.out1) {
        return false;
    }
    // As the block walk mixes sustained voices gathered in one run: their one pass, in Replace mode.
    const StereoSpan c{in0, in1, out0, out1};
    if (steady.allUnit != 0) {
        mixUnitVoices(MixMode::Replace, c, 0, sampleFrames, steady.numVoices);
    } else {
        mixHeldVoices(MixMode::Replace, c, 0, sampleFrames, steady.levels, steady.numVoices);
    }
    return true;
}

void renderBlockReplacing(GateState& gate, float hostSampleRate, const float* in0, const float* in1,
                          float* out0, float* out1, std::int32_t sampleFrames) {
    gate.forgetSteadyBlock(); // noted again below if this block is of the steady kind
    // The usual block: no events, and the buffers and length of the block before, found apart then (only a
    // length of 1 to kRunFrames is remembered; nothing is before the first block).
    const GateState::ApartBuffers& last = gate.lastApart;
    if (gate.events.count == 0 && sampleFrames > 0 && sampleFrames == last.frames && in0 == last.in0 &&
        in1 == last.in1 && out0 == last.out0 && out1 == last.out1) {
        renderApartBlock(gate, in0, in1, out0, out1, sampleFrames);
        return;
    }
    renderBlockReplacingAfterTest(gate, hostSampleRate, in0, in1, out0, out1, sampleFrames);
}

} // namespace keyhold
