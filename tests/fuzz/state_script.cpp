#include "format_scripts.h"

#include "core/saved_state.h"
#include "vst3/state_stream.h"
#include "vst3_host.h"

#include <cstring>

namespace keyhold::fuzz {

namespace {

bool sameState(const SavedState& a, const SavedState& b) {
    return std::memcmp(a.values, b.values, sizeof a.values) == 0 &&
           std::strcmp(a.programName, b.programName) == 0 && a.bypass == b.bypass;
}

} // namespace

std::string runStateScript(const std::uint8_t* data, std::size_t size) {
    // The first byte is how many bytes the host's stream hands out per read; the rest is the record.
    const std::size_t chunk = size > 0 ? 1 + data[0] % 61 : 1;
    const std::uint8_t* record = size > 0 ? data + 1 : data;
    const std::size_t length = size > 0 ? size - 1 : 0;

    SavedState untouched{};
    untouched.values[0] = 0.5f;
    std::strcpy(untouched.programName, "untouched");
    SavedState decoded = untouched;
    const bool accepted = decodeState(record, length, &decoded);
    if (!accepted) {
        if (!sameState(decoded, untouched)) {
            return "a refused record changed the result";
        }
    } else {
        if (length != kSavedStateSize && length != kSavedStateV1Size) {
            return "a record of another length was accepted";
        }
        if (length != savedStateSize(record)) {
            return "the header does not tell the accepted record's length";
        }
        for (const float value : decoded.values) {
            if (!(value >= 0.0f && value <= 1.0f)) {
                return "an accepted record holds a value outside 0..1";
            }
        }
        if (strnlen(decoded.programName, kProgramNameSize) == kProgramNameSize) {
            return "an accepted record holds a name without its terminator";
        }
        std::uint8_t again[kSavedStateSize];
        encodeState(decoded, again);
        SavedState reread = untouched;
        if (!decodeState(again, sizeof again, &reread) || !sameState(reread, decoded)) {
            return "what was read does not survive being written and read again";
        }
    }

    // The same bytes through a host's stream that hands them out a few at a time: the same answer, and no
    // more read than one record.
    vst3test::MemoryStream stream(std::vector<std::uint8_t>(record, record + length));
    stream.chunk = chunk;
    SavedState streamed = untouched;
    const bool streamAccepted = vst3::readSavedState(&stream, &streamed);
    if (streamAccepted && !sameState(streamed, accepted ? decoded : streamed)) {
        return "the stream reader read another state than the decoder";
    }
    if (accepted && !streamAccepted) {
        return "the stream reader refused a record the decoder took";
    }
    if (streamAccepted && stream.position != savedStateSize(record)) {
        return "the stream reader read past its record";
    }
    if (!streamAccepted && !sameState(streamed, untouched)) {
        return "a refused stream changed the result";
    }
    return {};
}

} // namespace keyhold::fuzz
