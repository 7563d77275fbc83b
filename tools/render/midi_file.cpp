#include "render/midi_file.h"

#include "render/render_error.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace keyhold::render {
namespace {

// Far above any real MIDI file; keeps a stray huge file from being read into memory.
constexpr std::uint64_t kMaxFileBytes = 256u << 20;

std::string hexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

class TrackReader {
public:
    TrackReader(std::span<const std::uint8_t> file, std::size_t begin, std::size_t end, int trackNumber)
        : file(file), pos(begin), end(end), track(trackNumber) {}

    void read(std::vector<SmfEvent>& events, std::vector<TempoChange>& tempos, std::uint64_t& endTick) {
        std::uint64_t tick = 0;
        std::uint8_t running = 0; // 0: no running status in force
        while (pos < end) {
            tick += readVarLen("delta time");
            const std::size_t eventStart = pos;
            if (pos >= end) {
                fail(eventStart, "delta time without an event after it");
            }
            std::uint8_t status = file[pos];
            if (status & 0x80) {
                ++pos;
            } else if (running == 0) {
                fail(eventStart, "data byte " + hexByte(status) + " with no running status in force");
            } else {
                status = running;
            }

            if (status < 0xF0) {
                const std::uint8_t kind = status & 0xF0;
                const int dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
                SmfEvent event;
                event.tick = tick;
                event.track = static_cast<std::uint16_t>(track);
                event.size = static_cast<std::uint8_t>(1 + dataBytes);
                event.data[0] = status;
                for (int i = 0; i < dataBytes; ++i) {
                    if (pos >= end) {
                        fail(eventStart, "channel message cut off by the end of the track");
                    }
                    const std::uint8_t value = file[pos++];
                    if (value & 0x80) {
                        fail(pos - 1, "data byte " + hexByte(value) + " has its high bit set");
                    }
                    event.data[1 + i] = value;
                }
                running = status;
                events.push_back(event);
            } else if (status == 0xF0 || status == 0xF7) {
                skip(readVarLen("system-exclusive length"), "system-exclusive event");
                running = 0;
            } else if (status == 0xFF) {
                if (pos >= end) {
                    fail(eventStart, "meta event cut off by the end of the track");
                }
                const std::uint8_t type = file[pos++];
                const std::uint64_t length = readVarLen("meta event length");
                const std::size_t dataStart = pos;
                skip(length, "meta event");
                running = 0;
                if (type == 0x2F) {
                    endTick = std::max(endTick, tick);
                    return; // whatever follows end-of-track in the chunk is not part of the track
                }
                if (type == 0x51) {
                    if (length != 3) {
                        fail(eventStart, "tempo event of length " + std::to_string(length) + ", not 3");
                    }
                    const std::uint32_t micros = (std::uint32_t{file[dataStart]} << 16) |
                                                 (std::uint32_t{file[dataStart + 1]} << 8) |
                                                 file[dataStart + 2];
                    if (micros == 0) {
                        fail(eventStart, "tempo of 0 microseconds per quarter note");
                    }
                    tempos.push_back({tick, micros});
                }
            } else {
                fail(eventStart, "status byte " + hexByte(status) + " does not belong in a MIDI file");
            }
        }
        // A track without end-of-track is accepted: many writers leave it out.
        endTick = std::max(endTick, tick);
    }

private:
    std::uint64_t readVarLen(const char* what) {
        const std::size_t start = pos;
        std::uint64_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos >= end) {
                fail(start, std::string(what) + " cut off by the end of the track");
            }
            const std::uint8_t byte = file[pos++];
            value = (value << 7) | (byte & 0x7Fu);
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        fail(start, std::string(what) + " longer than 4 bytes");
    }

    void skip(std::uint64_t length, const char* what) {
        if (length > end - pos) {
            fail(pos, std::string(what) + " of " + std::to_string(length) +
                          " bytes runs past the end of the track (" + std::to_string(end - pos) + " left)");
        }
        pos += static_cast<std::size_t>(length);
    }

    [[noreturn]] void fail(std::size_t at, const std::string& what) const {
        throw RenderError("track " + std::to_string(track) + ", byte " + std::to_string(at) + ": " + what);
    }

    std::span<const std::uint8_t> file;
    std::size_t pos;
    std::size_t end;
    int track;
};

std::uint32_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

SmfDivision parseDivision(std::uint16_t word) {
    SmfDivision division;
    if (word & 0x8000) {
        division.smpte = true;
        division.framesPerSecond = -static_cast<int>(static_cast<std::int8_t>(word >> 8));
        division.ticksPerFrame = word & 0xFF;
        const int fps = division.framesPerSecond;
        if (fps != 24 && fps != 25 && fps != 29 && fps != 30) {
            throw RenderError("SMPTE division of " + std::to_string(fps) +
                              " frames per second (24, 25, 29 or 30)");
        }
        if (division.ticksPerFrame == 0) {
            throw RenderError("SMPTE division of 0 ticks per frame");
        }
    } else {
        division.ticksPerQuarter = word;
        if (word == 0) {
            throw RenderError("division of 0 ticks per quarter note");
        }
    }
    return division;
}

} // namespace

SmfSequence parseSmf(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || std::string(bytes.begin(), bytes.begin() + 4) != "MThd") {
        throw RenderError("not a Standard MIDI File (no MThd header)");
    }
    const std::uint32_t headerLength = bigEndian(bytes, 4, 4);
    if (headerLength < 6) {
        throw RenderError("MThd header of " + std::to_string(headerLength) + " bytes, at least 6 expected");
    }
    if (headerLength > bytes.size() - 8) {
        throw RenderError("truncated: MThd header declares " + std::to_string(headerLength) + " bytes, " +
                          std::to_string(bytes.size() - 8) + " present");
    }
    SmfSequence sequence;
    sequence.format = static_cast<int>(bigEndian(bytes, 8, 2));
    sequence.numTracks = static_cast<int>(bigEndian(bytes, 10, 2));
    if (sequence.format == 2) {
        throw RenderError("format 2 (independent sequences) is not supported, only formats 0 and 1");
    }
    if (sequence.format > 2) {
        throw RenderError("unknown MIDI file format " + std::to_string(sequence.format));
    }
    if (sequence.numTracks == 0) {
        throw RenderError("the header declares no tracks");
    }
    if (sequence.format == 0 && sequence.numTracks != 1) {
        throw RenderError("format 0 file declares " + std::to_string(sequence.numTracks) + " tracks, not 1");
    }
    sequence.division = parseDivision(static_cast<std::uint16_t>(bigEndian(bytes, 12, 2)));

    std::size_t pos = 8 + headerLength;
    int tracksRead = 0;
    while (tracksRead < sequence.numTracks) {
        if (bytes.size() - pos < 8) {
            throw RenderError("truncated: the file ends after " + std::to_string(tracksRead) + " of " +
                              std::to_string(sequence.numTracks) + " tracks");
        }
        const std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                               bytes.begin() + static_cast<std::ptrdiff_t>(pos) + 4);
        const std::uint32_t length = bigEndian(bytes, pos + 4, 4);
        const std::size_t body = pos + 8;
        if (length > bytes.size() - body) {
            throw RenderError("truncated: chunk '" + type + "' at byte " + std::to_string(pos) +
                              " declares " + std::to_string(length) + " bytes, " +
                              std::to_string(bytes.size() - body) + " remain");
        }
        if (type == "MTrk") {
            ++tracksRead;
            TrackReader(bytes, body, body + length, tracksRead)
                .read(sequence.events, sequence.tempos, sequence.endTick);
        }
        // Chunks of other types are skipped, as the file format asks of readers.
        pos = body + length;
    }

    // Tracks were appended in file order, so a stable sort by tick alone gives track order at equal ticks.
    auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort(sequence.events.begin(), sequence.events.end(), byTick);
    std::stable_sort(sequence.tempos.begin(), sequence.tempos.end(), byTick);
    return sequence;
}

SmfSequence readSmfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw RenderError(path, "cannot open MIDI file");
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        throw RenderError(path, "cannot read MIDI file");
    }
    if (static_cast<std::uint64_t>(size) > kMaxFileBytes) {
        throw RenderError(path, "too large for a MIDI file (" + std::to_string(size) + " bytes)");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        throw RenderError(path, "cannot read MIDI file");
    }
    try {
        return parseSmf(bytes);
    } catch (const RenderError& error) {
        throw RenderError(path, error.what());
    }
}

} // namespace keyhold::render
