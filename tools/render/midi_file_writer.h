// A small Standard MIDI File writer: tracks of channel, tempo and other meta events at absolute ticks.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace keyhold::render {

class SmfTrackWriter {
public:
    // Events may be added in any order; equal ticks keep the order in which they were added.
    void channel(std::uint64_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0);
    void noteOn(std::uint64_t tick, int channel, int note, int velocity);
    void noteOff(std::uint64_t tick, int channel, int note);
    void tempo(std::uint64_t tick, std::uint32_t microsPerQuarter);
    void meta(std::uint64_t tick, std::uint8_t type, const std::string& data);
    void sysex(std::uint64_t tick, const std::vector<std::uint8_t>& body); // body after F0, F7 included

    // The MTrk chunk, closed with end-of-track; running status when asked for.
    std::vector<std::uint8_t> chunk(bool runningStatus) const;

private:
    struct Item {
        std::uint64_t tick;
        std::vector<std::uint8_t> bytes; // full event, status byte first
    };
    std::vector<Item> items;
};

class SmfWriter {
public:
    // division: ticks per quarter note, or an SMPTE word made by smpteDivision.
    SmfWriter(int format, std::uint16_t division) : format(format), division(division) {}
    static std::uint16_t smpteDivision(int framesPerSecond, int ticksPerFrame);

    SmfTrackWriter& addTrack();
    std::vector<std::uint8_t> bytes(bool runningStatus = true) const;
    // Throws RenderError naming the file when it cannot be written.
    void writeFile(const std::string& path, bool runningStatus = true) const;

private:
    int format;
    std::uint16_t division;
    std::deque<SmfTrackWriter> tracks; // a deque, so that addTrack never moves the tracks handed out before
};

} // namespace keyhold::render
