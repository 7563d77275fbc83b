#include "render/event_schedule.h"

#include "render/midi_timing.h"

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

} // namespace keyhold::render
