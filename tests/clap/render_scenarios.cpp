#include "render_scenarios.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace keyhold::testing {

Step midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return {midiEvent(time, status, data1, data2), {0, status, data1, data2}, true, 0.0f};
}

Step noteOn(std::uint32_t time, std::int16_t key, double velocity, std::uint8_t expected,
            std::int16_t channel) {
    const auto status = static_cast<std::uint8_t>(0x90 | (channel & 0x0F));
    return {noteEvent(CLAP_EVENT_NOTE_ON, time, key, velocity, channel),
            {0, status, static_cast<std::uint8_t>(key), expected},
            true,
            0.0f};
}

Step noteOff(std::uint32_t time, std::int16_t key, double velocity, std::uint8_t expected,
             std::int16_t channel) {
    const auto status = static_cast<std::uint8_t>(0x80 | (channel & 0x0F));
    return {noteEvent(CLAP_EVENT_NOTE_OFF, time, key, velocity, channel),
            {0, status, static_cast<std::uint8_t>(key), expected},
            true,
            0.0f};
}

Step param(std::uint32_t time, clap_id id, double value) {
    return param(time, id, value, static_cast<float>(value));
}

Step param(std::uint32_t time, clap_id id, double value, float referenceValue) {
    return {paramEvent(time, id, value), {}, true, referenceValue};
}

Step ignored(AnyEvent event) {
    return {event, {}, false, 0.0f};
}

namespace {

// A note event for a note port the plug-in does not have.
AnyEvent onAnotherPort(AnyEvent event) {
    event.note.port_index = 1;
    return event;
}

} // namespace

const std::vector<Scenario>& renderScenarios() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    static const std::vector<Scenario> scenarios = {
        {"MidiNotesOverTheOpenFloor",
         44100.0,
         {{512, {param(0, kFloor, 0.5), midi(100, 0x90, 60, 100), midi(300, 0x91, 64, 30)}},
          {512, {midi(0, 0x80, 60, 0), midi(90, 0x91, 64, 0), midi(400, 0x9F, 72, 127)}},
          {1, {}},
          {700, {midi(699, 0x8F, 72, 64)}},
          {512, {}}}},
        {"ClapNotesWithVelocity",
         48000.0,
         {{256,
           {param(0, kVelocityInfluence, 1.0), param(0, kFloor, 0.25), noteOn(10, 64, 100.0 / 127.0, 100, 3),
            noteOn(20, 65, 0.5, 64), noteOn(30, 66, 1e-9, 1), noteOn(40, 67, 1.0, 127, 15)}},
          {256, {noteOff(5, 64, 0.0, 0, 3), noteOff(100, 65, 1.0, 127), noteOff(101, 66, 0.3, 38)}},
          {512, {noteOff(0, 67, 0.0, 0, 15)}}}},
        // One rule in every format: a note-on of velocity 0, below 0 or not a number lets a held key go, as
        // MIDI's note-on of velocity 0 does.
        {"BadVelocitiesOnHeldKeysLetGo",
         44100.0,
         {{256,
           {param(0, kFloor, 0.25), noteOn(0, 60, 0.8, 102), noteOn(0, 61, 0.8, 102), noteOn(0, 62, 0.8, 102),
            noteOn(0, 63, 0.8, 102)}},
          {256,
           {noteOn(10, 60, 0.0, 0), noteOn(20, 61, std::nan(""), 0), noteOn(30, 62, -1.0, 0),
            noteOn(40, 63, 2.0, 127)}},
          {256, {}}}},
        {"ParameterChangesInsideBlocks",
         44100.0,
         {{512,
           {param(0, kSlope, 0.2), midi(20, 0x90, 50, 90), param(37, kSlope, 0.05), midi(60, 0x80, 50, 0),
            param(200, kFloor, 0.7), param(200, kFloor, 0.3), midi(200, 0x90, 51, 90),
            param(511, kFloor, 0.9)}},
          {512,
           {param(1, kVelocityInfluence, 0.6), midi(2, 0x90, 52, 20), param(128, kSlope, 0.0),
            midi(128, 0x80, 51, 0), param(128, kFloor, 0.0), midi(300, 0x80, 52, 0),
            param(400, kFloor, 1.0)}},
          {64, {param(63, kSlope, 0.5)}},
          {512, {midi(0, 0x90, 53, 127), param(256, kSlope, 0.1), midi(256, 0x80, 53, 0)}}}},
        {"PitchBendAndAllNotesOff",
         44100.0,
         {{512,
           {param(0, kFloor, 0.4), param(0, kSlope, 0.3), midi(0, 0x90, 40, 100), midi(10, 0x90, 41, 100),
            midi(50, 0xE0, 0x00, 0x50), midi(250, 0xB0, 123, 0), midi(260, 0x90, 42, 80)}},
          {512, {midi(100, 0xE5, 0x7F, 0x7F), midi(101, 0xB5, 123, 0), midi(300, 0xB0, 7, 100)}}}},
        {"OutOfRangeParameterValues",
         44100.0,
         {{512,
           {param(0, kFloor, 1.5, 1.0f), midi(10, 0x90, 60, 64), param(100, kFloor, -0.25, 0.0f),
            ignored(paramEvent(150, kFloor, nan)), ignored(paramEvent(160, 3, 0.5)),
            param(300, kFloor, 0.6)}},
          {512, {midi(0, 0x80, 60, 0)}}}},
        {"EventsTheGateIgnores",
         44100.0,
         {{512,
           {param(0, kFloor, 0.5), ignored(noteEvent(CLAP_EVENT_NOTE_ON, 10, -1, 1.0)),
            ignored(noteEvent(CLAP_EVENT_NOTE_CHOKE, 20, 60, 0.0)), midi(30, 0x90, 60, 100),
            ignored(onAnotherPort(noteEvent(CLAP_EVENT_NOTE_OFF, 40, -1, 0.0))),
            ignored(noteEvent(CLAP_EVENT_NOTE_OFF, 41, 128, 0.0))}},
          {256, {midi(128, 0x80, 60, 0)}}}},
    };
    return scenarios;
}

std::vector<float> testSignal(std::size_t frames, std::uint32_t seed) {
    std::vector<float> signal(frames);
    std::uint32_t state = seed;
    for (float& sample : signal) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(static_cast<std::int32_t>(state)) / 2147483648.0f;
    }
    return signal;
}

void renderReference(Vst2Reference& reference, const Scenario& scenario, const std::vector<float>& left,
                     const std::vector<float>& right, std::vector<float>& outLeft,
                     std::vector<float>& outRight) {
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    std::int32_t blockStart = 0;
    for (const Block& block : scenario.blocks) {
        const auto frames = static_cast<std::int32_t>(block.frames);
        // The pieces of the block: it is split at every sample where a parameter changes.
        std::vector<std::int32_t> splits = {0};
        for (const Step& step : block.steps) {
            if (step.event.header.type == CLAP_EVENT_PARAM_VALUE) {
                splits.push_back(std::min(static_cast<std::int32_t>(step.event.header.time), frames));
            }
        }
        splits.push_back(frames);
        std::sort(splits.begin(), splits.end());
        splits.erase(std::unique(splits.begin(), splits.end()), splits.end());
        auto applyChangesAt = [&](std::int32_t at) {
            for (const Step& step : block.steps) {
                const auto time = std::min(static_cast<std::int32_t>(step.event.header.time), frames);
                if (step.reaches && step.event.header.type == CLAP_EVENT_PARAM_VALUE && time == at) {
                    reference.setParameter(static_cast<std::int32_t>(step.event.param.param_id),
                                           step.referenceValue);
                }
            }
        };
        for (std::size_t piece = 0; piece + 1 < splits.size(); ++piece) {
            const std::int32_t start = splits[piece];
            const std::int32_t end = splits[piece + 1];
            const bool last = piece + 2 == splits.size();
            applyChangesAt(start);
            std::vector<MidiBytes> events;
            for (const Step& step : block.steps) {
                const auto time = static_cast<std::int32_t>(step.event.header.time);
                if (step.reaches && step.event.header.type != CLAP_EVENT_PARAM_VALUE && time >= start &&
                    (time < end || last)) {
                    MidiBytes bytes = step.midi;
                    bytes.offset = time - start;
                    events.push_back(bytes);
                }
            }
            reference.render(events, in, out, blockStart + start, end - start);
        }
        applyChangesAt(frames);
        blockStart += frames;
    }
}

} // namespace keyhold::testing
