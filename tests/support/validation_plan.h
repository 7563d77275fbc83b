// What the formats' validator-style suites share: the sample rates and block sizes they sweep, a repeatable
// plan of blocks with notes and value changes for a run, and the check that every output sample is a finite
// number and not subnormal.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace keyhold::validation {

// The rates hosts and validators use, from 1 kHz to 768 kHz, fractional ones among them (each exact as a
// float, so that the VST 2 path runs at the very same rate).
inline const std::vector<double>& sampleRates() {
    static const std::vector<double> rates = {1000.0,   8000.0,  22050.5,  44100.0,  48000.0,
                                              88200.25, 96000.0, 192000.0, 352800.5, 768000.0};
    return rates;
}

// A rate as a test name: "22050_5Hz".
inline std::string rateName(double rate) {
    std::string text = std::to_string(rate);
    text = text.substr(0, text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
        text.pop_back();
    }
    std::replace(text.begin(), text.end(), '.', '_');
    return text + "Hz";
}

constexpr std::uint32_t kLargestBlock = 16384;
// Block sizes of a run: a fixed size, or 0 for sizes drawn at random from 1 to kLargestBlock.
inline const std::vector<std::uint32_t>& blockSizes() {
    static const std::vector<std::uint32_t> sizes = {1, 17, 512, kLargestBlock, 0};
    return sizes;
}

struct PlannedNote {
    std::uint32_t offset;
    bool on;
    int key;
    int velocity; // 1..127, note-on only
};

struct PlannedBlock {
    std::uint32_t frames;
    bool setsValues;                // the three values below take effect at the block's first sample
    float values[3];                // slope, velocity influence, floor
    std::vector<PlannedNote> notes; // in time order
};

// Blocks covering at least `minFrames` frames (and three blocks), with notes on a few keys at random offsets
// and, now and then, new values for all three parameters at a block's start.
inline std::vector<PlannedBlock> planBlocks(std::uint32_t blockSize, std::uint32_t seed,
                                            std::size_t minFrames) {
    std::mt19937 random(seed);
    std::vector<PlannedBlock> blocks;
    std::size_t total = 0;
    bool held[4] = {};
    const int keys[4] = {36, 60, 61, 100};
    while (total < minFrames || blocks.size() < 3) {
        PlannedBlock block{};
        block.frames = blockSize != 0 ? blockSize : 1 + random() % kLargestBlock;
        block.setsValues = blocks.empty() || random() % 8 == 0;
        for (float& value : block.values) {
            value = static_cast<float>(random() % 65) / 64.0f;
        }
        block.values[0] *= 0.25f; // ramps of up to 187 ms, so that runs see them end
        const int count = static_cast<int>(random() % 4);
        std::vector<std::uint32_t> offsets;
        for (int i = 0; i < count; ++i) {
            offsets.push_back(static_cast<std::uint32_t>(random() % block.frames));
        }
        std::sort(offsets.begin(), offsets.end());
        for (const std::uint32_t offset : offsets) {
            const int which = static_cast<int>(random() % 4);
            held[which] = !held[which];
            block.notes.push_back({offset, held[which], keys[which], 1 + static_cast<int>(random() % 127)});
        }
        total += block.frames;
        blocks.push_back(std::move(block));
    }
    return blocks;
}

inline std::size_t totalFrames(const std::vector<PlannedBlock>& blocks) {
    std::size_t total = 0;
    for (const PlannedBlock& block : blocks) {
        total += block.frames;
    }
    return total;
}

// A repeatable noise in -1..1.
inline std::vector<float> noise(std::size_t frames, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> samples(frames);
    for (float& s : samples) {
        s = sample(random);
    }
    return samples;
}

// Empty when every sample is a finite number and none is subnormal; else where the first bad one is.
inline std::string firstBadSample(const std::vector<float>& samples) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float s = samples[i];
        if (!std::isfinite(s) || std::fpclassify(s) == FP_SUBNORMAL) {
            return "sample " + std::to_string(i) + " is " + std::to_string(s);
        }
    }
    return {};
}

// The first sample where two renders differ in their bits; a.size() when they agree.
inline std::size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i >= b.size() || std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
            return i;
        }
    }
    return a.size();
}

// A stereo render of a run.
struct Render {
    std::vector<float> left, right;
};

// Every sample of `got` is a finite number and not subnormal, and both channels equal the VST 2 path's bit
// for bit.
inline void expectSameAndClean(const Render& got, const Render& expected) {
    EXPECT_EQ(firstBadSample(got.left), "");
    EXPECT_EQ(firstBadSample(got.right), "");
    const std::size_t l = firstDifference(got.left, expected.left);
    const std::size_t r = firstDifference(got.right, expected.right);
    EXPECT_EQ(l, expected.left.size()) << "left differs from the VST 2 path at sample " << l;
    EXPECT_EQ(r, expected.right.size()) << "right differs from the VST 2 path at sample " << r;
}

} // namespace keyhold::validation
