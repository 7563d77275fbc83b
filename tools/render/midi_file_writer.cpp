#include "render/midi_file_writer.h"

#include "render/render_error.h"

#include <algorithm>
#include <fstream>

namespace keyhold::render {
namespace {

void putVarLen(std::vector<std::uint8_t>& out, std::uint64_t value) {
    std::uint8_t groups[10];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) {
        out.push_back(groups[--count] | 0x80);
    }
    out.push_back(groups[0]);
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

} // namespace

void SmfTrackWriter::channel(std::uint64_t tick, std::uint8_t status, std::uint8_t data1,
                             std::uint8_t data2) {
    const std::uint8_t kind = status & 0xF0;
    if (kind == 0xC0 || kind == 0xD0) {
        items.push_back({tick, {status, data1}});
    } else {
        items.push_back({tick, {status, data1, data2}});
    }
}

void SmfTrackWriter::noteOn(std::uint64_t tick, int channel, int note, int velocity) {
    this->channel(tick, static_cast<std::uint8_t>(0x90 | (channel & 0x0F)), static_cast<std::uint8_t>(note),
                  static_cast<std::uint8_t>(velocity));
}

void SmfTrackWriter::noteOff(std::uint64_t tick, int channel, int note) {
    this->channel(tick, static_cast<std::uint8_t>(0x80 | (channel & 0x0F)), static_cast<std::uint8_t>(note),
                  0);
}

void SmfTrackWriter::tempo(std::uint64_t tick, std::uint32_t microsPerQuarter) {
    items.push_back(
        {tick,
         {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microsPerQuarter >> 16),
          static_cast<std::uint8_t>(microsPerQuarter >> 8), static_cast<std::uint8_t>(microsPerQuarter)}});
}

void SmfTrackWriter::meta(std::uint64_t tick, std::uint8_t type, const std::string& data) {
    std::vector<std::uint8_t> bytes{0xFF, type};
    putVarLen(bytes, data.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
    items.push_back({tick, std::move(bytes)});
}

void SmfTrackWriter::sysex(std::uint64_t tick, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> bytes{0xF0};
    putVarLen(bytes, body.size());
    bytes.insert(bytes.end(), body.begin(), body.end());
    items.push_back({tick, std::move(bytes)});
}

std::vector<std::uint8_t> SmfTrackWriter::chunk(bool runningStatus) const {
    std::vector<Item> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Item& a, const Item& b) { return a.tick < b.tick; });
    std::vector<std::uint8_t> body;
    std::uint64_t last = 0;
    std::uint8_t running = 0;
    for (const Item& item : sorted) {
        putVarLen(body, item.tick - last);
        last = item.tick;
        const std::uint8_t status = item.bytes[0];
        const bool isChannel = status < 0xF0;
        const bool skipStatus = runningStatus && isChannel && status == running;
        body.insert(body.end(), item.bytes.begin() + (skipStatus ? 1 : 0), item.bytes.end());
        running = isChannel ? status : 0;
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> out{'M', 'T', 'r', 'k'};
    putBigEndian(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::uint16_t SmfWriter::smpteDivision(int framesPerSecond, int ticksPerFrame) {
    return static_cast<std::uint16_t>(((-framesPerSecond) & 0xFF) << 8 | (ticksPerFrame & 0xFF));
}

SmfTrackWriter& SmfWriter::addTrack() {
    return tracks.emplace_back();
}

std::vector<std::uint8_t> SmfWriter::bytes(bool runningStatus) const {
    std::vector<std::uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    putBigEndian(out, static_cast<std::uint32_t>(format), 2);
    putBigEndian(out, static_cast<std::uint32_t>(tracks.size()), 2);
    putBigEndian(out, division, 2);
    for (const SmfTrackWriter& track : tracks) {
        const std::vector<std::uint8_t> chunk = track.chunk(runningStatus);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

void SmfWriter::writeFile(const std::string& path, bool runningStatus) const {
    const std::vector<std::uint8_t> data = bytes(runningStatus);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
        throw RenderError(path, "cannot write MIDI file");
    }
}

} // namespace keyhold::render
