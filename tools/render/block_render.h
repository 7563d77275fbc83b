// The host's block loop: per block, that block's MIDI events through effProcessEvents, then one processing
// call on the block's audio.
#pragma once

#include "vst2/abi/vst_abi.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace keyhold::render {

// A channel message at an absolute sample position.
struct TimedMidi {
    std::int64_t sample = 0;
    std::uint8_t data[3] = {0, 0, 0};
};

// A parameter set between blocks: before the block that holds `sample`.
struct ParameterChange {
    std::int64_t sample = 0;
    int index = 0;
    float value = 0.0f;
};

enum class ProcessMode { Replace, Add };

class StereoSource {
public:
    virtual ~StereoSource() = default;
    // Up to maxFrames interleaved stereo frames; fewer only at the end, 0 once there is nothing left.
    virtual std::size_t read(float* interleaved, std::size_t maxFrames) = 0;
};

class StereoSink {
public:
    virtual ~StereoSink() = default;
    // The frames just rendered, interleaved stereo: the input as fed and the plug-in's output.
    virtual void write(const float* input, const float* output, std::size_t frames) = 0;
};

struct BlockLoopResult {
    std::int64_t frames = 0;
    std::int64_t eventsSent = 0;
    std::int64_t eventsDropped = 0; // at or after the end of the audio
};

// Builds the VstEvents record of one block from the events in [start, start + length).
class EventBlock {
public:
    explicit EventBlock(std::size_t capacity = 0);
    // Fills the record from events[first..] that fall before start + length; returns how many it took.
    std::size_t fill(const std::vector<TimedMidi>& events, std::size_t first, std::int64_t start,
                     std::int32_t length);
    VstEvents* record() { return reinterpret_cast<VstEvents*>(words.data()); }
    std::int32_t count() const { return numEvents; }

private:
    void reserve(std::size_t capacity);

    std::vector<VstMidiEvent> midi;
    std::vector<VstIntPtr> words; // VstEvents header followed by the event pointers
    std::int32_t numEvents = 0;
};

using ProgressFn = std::function<void(std::int64_t framesDone)>;

// Runs the whole source through a resumed effect. `events` must be sorted by sample (stably, so that the
// order of events at one sample is the file's). Throws RenderError if the effect lacks the processing call.
BlockLoopResult runBlockLoop(AEffect* effect, StereoSource& source, StereoSink& sink,
                             const std::vector<TimedMidi>& events,
                             const std::vector<ParameterChange>& changes, int blockSize, ProcessMode mode,
                             const ProgressFn& progress = {});

} // namespace keyhold::render
