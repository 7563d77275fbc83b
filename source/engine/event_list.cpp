#include "engine/event_list.h"

#include <algorithm>

namespace keyhold {

void appendMidiMessage(MidiEventEntry* events, std::int32_t& numEvents, std::uint8_t status,
                       std::uint8_t data1, std::uint8_t data2, std::int32_t deltaFrames) {
    if (numEvents >= kMaxEvents) {
        return;
    }
    const std::int32_t channel = status & 0x0F;
    MidiEventEntry& entry = events[numEvents];
    switch (status & 0xF0) {
    case 0x90:
        entry = {kEventNote, data1 & 0x7F, data2 & 0x7F, deltaFrames, channel};
        break;
    case 0x80:
        entry = {kEventNote, data1 & 0x7F, 0, deltaFrames, channel};
        break;
    case 0xE0:
        entry = {kEventPitchBend, data1 & 0x7F, data2 & 0x7F, deltaFrames, channel};
        break;
    case 0xB0:
        if (data1 != 123) {
            return;
        }
        // The data fields of an all-notes-off are never read; they keep what the storage held.
        entry.kind = kEventAllNotesOff;
        entry.offset = deltaFrames;
        entry.channel = channel;
        break;
    default:
        return;
    }
    ++numEvents;
}

namespace {

// End of the non-decreasing run that starts at begin.
std::int32_t runEnd(const MidiEventEntry* list, std::int32_t begin, std::int32_t count) {
    std::int32_t end = begin + 1;
    while (end < count && list[end].offset >= list[end - 1].offset) {
        ++end;
    }
    return end;
}

// Stable merge of from[begin, middle) and from[middle, end) into to[begin, end): ties go to the left run.
void mergeRuns(const MidiEventEntry* from, MidiEventEntry* to, std::int32_t begin, std::int32_t middle,
               std::int32_t end) {
    std::int32_t left = begin;
    std::int32_t right = middle;
    std::int32_t out = begin;
    while (left < middle && right < end) {
        to[out++] = from[right].offset < from[left].offset ? from[right++] : from[left++];
    }
    to = std::copy(from + left, from + middle, to + out);
    std::copy(from + right, from + end, to);
}

} // namespace

void sortEventList(MidiEventEntry* events, std::int32_t numEvents, MidiEventEntry* scratch) {
    if (numEvents < 2 || runEnd(events, 0, numEvents) == numEvents) {
        return;
    }
    // Natural merge sort: merge neighbouring sorted runs pairwise, back and forth between the two buffers.
    // A sorted list behind a sorted list (the usual case) takes a single merge.
    MidiEventEntry* from = events;
    MidiEventEntry* to = scratch;
    for (;;) {
        std::int32_t runs = 0;
        for (std::int32_t begin = 0; begin < numEvents; ++runs) {
            const std::int32_t middle = runEnd(from, begin, numEvents);
            if (middle == numEvents) {
                std::copy(from + begin, from + numEvents, to + begin);
                begin = numEvents;
            } else {
                const std::int32_t end = runEnd(from, middle, numEvents);
                mergeRuns(from, to, begin, middle, end);
                begin = end;
            }
        }
        std::swap(from, to);
        if (runs == 1) {
            break;
        }
    }
    if (from != events) {
        std::copy(from, from + numEvents, events);
    }
}

} // namespace keyhold
