#include "render/event_schedule.h"

#include "render/midi_timing.h"
#include "render/render_error.h"

#include <algorithm>
#include <string>

namespace keyhold::render {

std::vector<TimedMidi> scheduleEvents(const SmfSequence& sequence, std::uint32_t sampleRate) {
    const TickClock clock(sequence, sampleRate);
    std::vector<TimedMidi> events;
    events.reserve(sequence.events.size());
    for (const SmfEvent& source : sequence.events) {
        TimedMidi event;
        event.sample = clock.sampleAt(source.tick);
        for (int i = 0; i < source.size; ++i) {
            event.data[i] = source.data[i];
        }
        events.push_back(event);
    }
    // Ticks are already in order and sampleAt never decreases with the tick, so neither do the samples.
    return events;
}

bool MidiFilter::passes(const SmfEvent& event) const {
    if (!(channels & (1u << (event.data[0] & 0x0F)))) {
        return false;
    }
    if (!tracks.empty() && std::find(tracks.begin(), tracks.end(), event.track) == tracks.end()) {
        return false;
    }
    const std::uint8_t kind = event.data[0] & 0xF0;
    if (kind == 0x80 || kind == 0x90 || kind == 0xA0) {
        return notes.test(event.data[1] & 0x7F);
    }
    return true;
}

MidiSchedule scheduleSmf(std::span<const std::uint8_t> bytes, std::uint32_t sampleRate,
                         std::int64_t endSample, const MidiFilter& filter) {
    std::vector<TempoChange> tempos;
    SmfVisitor tempoWalk;
    tempoWalk.tempo = [&](const TempoChange& change) { tempos.push_back(change); };
    const SmfLayout layout = walkSmf(bytes, tempoWalk);
    for (int track : filter.tracks) {
        if (track > layout.numTracks) {
            throw RenderError("--track " + std::to_string(track) + " is past the last track: the file has " +
                              std::to_string(layout.numTracks) +
                              (layout.numTracks == 1 ? " track" : " tracks"));
        }
    }
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const auto& a, const auto& b) { return a.tick < b.tick; });
    const TickClock clock(layout.division, tempos, sampleRate);

    struct Kept {
        std::uint64_t tick;
        TimedMidi event;
    };
    std::vector<Kept> kept;
    MidiSchedule schedule;
    SmfVisitor eventWalk;
    eventWalk.channel = [&](const SmfEvent& source) {
        if (!filter.passes(source)) {
            return;
        }
        const std::int64_t sample = clock.sampleAt(source.tick);
        const bool noteOn = (source.data[0] & 0xF0) == 0x90 && source.data[2] != 0;
        if (noteOn && (schedule.firstNoteSample < 0 || sample < schedule.firstNoteSample)) {
            schedule.firstNoteSample = sample;
        }
        if (sample >= endSample) {
            ++schedule.droppedAtEnd;
            return;
        }
        schedule.notesInside += noteOn ? 1 : 0;
        Kept entry{source.tick, {}};
        entry.event.sample = sample;
        for (int i = 0; i < source.size; ++i) {
            entry.event.data[i] = source.data[i];
        }
        kept.push_back(entry);
    };
    walkSmf(bytes, eventWalk);
    // Tracks were walked in file order, so a stable sort by tick gives track order at equal ticks.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.tick < b.tick; });
    schedule.events.reserve(kept.size());
    for (const Kept& entry : kept) {
        schedule.events.push_back(entry.event);
    }
    if (filter.mergeNotes) {
        schedule.events = mergeNotes(schedule.events);
        schedule.notesInside = 0;
        for (const TimedMidi& event : schedule.events) {
            schedule.notesInside += (event.data[0] & 0xF0) == 0x90 ? 1 : 0;
        }
    }
    return schedule;
}

std::vector<TimedMidi> mergeNotes(const std::vector<TimedMidi>& events) {
    std::vector<TimedMidi> keys;
    std::bitset<16 * 128> held; // channel * 128 + note
    int keyNote = -1;
    int keyChannel = 0;
    for (std::size_t first = 0; first < events.size();) {
        const std::int64_t sample = events[first].sample;
        const bool wasOpen = held.any();
        bool silenced = false;
        int opening = 0; // the loudest velocity among the notes that start here after any all-notes-off
        std::size_t end = first;
        for (; end < events.size() && events[end].sample == sample; ++end) {
            const std::uint8_t* data = events[end].data;
            const int kind = data[0] & 0xF0;
            const std::size_t slot = static_cast<std::size_t>((data[0] & 0x0F) * 128 + (data[1] & 0x7F));
            if (kind == 0x90 && data[2] != 0) {
                if (keyNote < 0) {
                    keyNote = data[1] & 0x7F;
                    keyChannel = data[0] & 0x0F;
                }
                held.set(slot);
                opening = std::max(opening, static_cast<int>(data[2]));
            } else if (kind == 0x80 || kind == 0x90) {
                held.reset(slot);
            } else if (kind == 0xB0 && data[1] == 123) {
                held.reset();
                silenced = true;
                opening = 0;
            }
        }
        auto emit = [&](std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
            TimedMidi key;
            key.sample = sample;
            key.data[0] = status;
            key.data[1] = data1;
            key.data[2] = data2;
            keys.push_back(key);
        };
        const auto note = static_cast<std::uint8_t>(keyNote);
        if (silenced && wasOpen) {
            emit(static_cast<std::uint8_t>(0xB0 | keyChannel), 123, 0);
        }
        const bool openBefore = wasOpen && !silenced;
        if (held.any() && !openBefore) {
            emit(static_cast<std::uint8_t>(0x90 | keyChannel), note, static_cast<std::uint8_t>(opening));
        } else if (!held.any() && openBefore) {
            emit(static_cast<std::uint8_t>(0x80 | keyChannel), note, 0);
        }
        first = end;
    }
    return keys;
}

} // namespace keyhold::render
