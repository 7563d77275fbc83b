// Drives every format's plug-in over every combination of sample rate, block size and buffer layout with
// random MIDI and automation, between blocks and inside them (a block split into parts with parameter changes
// in between). Finite input must give finite output, and nothing outside the block may be written: each
// buffer sits between guard zones, and separate inputs must come back unchanged. Every format but VST 2 is
// rendered beside the VST 2 path, given what the format carried, and must give the same bits.
#include "format_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace keyhold::testing {

namespace {

constexpr float kSampleRates[] = {22050.0f, 44100.0f,  48000.0f,  88200.0f,
                                  96000.0f, 176400.0f, 192000.0f, 0.0f};
constexpr std::uint32_t kBlockSizes[] = {1,   2,    3,    17,    64,    128,   441,
                                         512, 1024, 4096, 16383, 16384, 16385, 65536};
// Each combination renders at least this many frames, so that notes, ramps and fades span blocks.
constexpr std::int64_t kMinimumFrames = 6000;
constexpr std::size_t kGuard = 64;
constexpr std::uint32_t kGuardBits = 0x7FC0DEADu; // a NaN no arithmetic produces

enum class Layout { kReplacingSeparate, kReplacingInPlace, kAccumulating };
constexpr const char* kLayoutNames[] = {"ReplacingIntoSeparateBuffers", "ReplacingInPlace",
                                        "AccumulatingIntoSeparateBuffers"};
void PrintTo(Layout layout, std::ostream* out) {
    *out << kLayoutNames[static_cast<int>(layout)];
}
// One channel between two guard zones.
class GuardedChannel {
public:
    explicit GuardedChannel(std::size_t frames) : frames(frames), storage(frames + 2 * kGuard) {
        float guard;
        std::memcpy(&guard, &kGuardBits, sizeof guard);
        std::fill(storage.begin(), storage.end(), guard);
    }
    float* data() { return storage.data() + kGuard; }
    const float* data() const { return storage.data() + kGuard; }
    bool guardsIntact() const {
        for (std::size_t i = 0; i < storage.size(); ++i) {
            if (i >= kGuard && i < kGuard + frames) {
                continue;
            }
            std::uint32_t bits;
            std::memcpy(&bits, &storage[i], sizeof bits);
            if (bits != kGuardBits) {
                return false;
            }
        }
        return true;
    }

private:
    std::size_t frames;
    std::vector<float> storage;
};

class ValidationSweep : public ::testing::TestWithParam<std::tuple<Format, Layout>> {
protected:
    // Runs one combination; an empty result means it passed.
    std::string run(float sampleRate, std::uint32_t blockSize, Layout layout, std::uint32_t seed) {
        random.seed(seed);
        plugin = std::get<0>(GetParam()).make();
        if (const std::string failure = plugin->open(sampleRate, blockSize); !failure.empty()) {
            return failure;
        }
        reference.reset();
        if (!std::get<0>(GetParam()).isReference) {
            reference = makeVst2Driver();
            if (const std::string failure = reference->open(sampleRate, blockSize); !failure.empty()) {
                return "the VST 2 path: " + failure;
            }
        }
        std::string failure;
        for (std::int64_t done = 0;
             done < std::max<std::int64_t>(kMinimumFrames, 2 * static_cast<std::int64_t>(blockSize)) &&
             failure.empty();
             done += blockSize) {
            automate();
            failure = block(blockSize, layout);
        }
        plugin.reset();
        reference.reset();
        return failure;
    }

    // One host block, sometimes split into parts with automation between them.
    std::string block(std::uint32_t frames, Layout layout) {
        const int parts = frames > 1 && chance(0.3) ? 1 + static_cast<int>(random() % 4) : 1;
        std::uint32_t left = frames;
        for (int part = 0; part < parts && left > 0; ++part) {
            const std::uint32_t length =
                part + 1 == parts ? left : 1 + static_cast<std::uint32_t>(random() % left);
            sendMidi(length);
            const std::string failure = render(length, layout);
            if (!failure.empty()) {
                return failure;
            }
            left -= length;
            automate();
        }
        return {};
    }

    std::string render(std::uint32_t frames, Layout layout) {
        const auto n = static_cast<std::size_t>(frames);
        GuardedChannel in[2] = {GuardedChannel(n), GuardedChannel(n)};
        GuardedChannel out[2] = {GuardedChannel(n), GuardedChannel(n)};
        std::vector<float> original[2], expected[2];
        for (int c = 0; c < 2; ++c) {
            noise(in[c].data(), n);
            noise(out[c].data(), n);
            original[c].assign(in[c].data(), in[c].data() + n);
            expected[c] = original[c];
        }
        const bool inPlace = layout == Layout::kReplacingInPlace;
        if (reference != nullptr) {
            const std::vector<MidiMessage> delivered = plugin->delivered();
            reference->sendMidi(delivered.data(), static_cast<int>(delivered.size()));
            std::vector<float> referenceIn[2] = {original[0], original[1]};
            const float* from[2] = {referenceIn[0].data(), referenceIn[1].data()};
            float* to[2] = {expected[0].data(), expected[1].data()};
            reference->render(from, to, frames);
        }
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        if (!plugin->render(inputs, inPlace ? inputs : outputs, frames, layout == Layout::kAccumulating)) {
            return "the plug-in refused a block of " + std::to_string(frames);
        }
        GuardedChannel* results = inPlace ? in : out;
        for (int c = 0; c < 2; ++c) {
            if (!in[c].guardsIntact() || !out[c].guardsIntact()) {
                return "a sample outside the block was written";
            }
            if (!inPlace && !std::equal(original[c].begin(), original[c].end(), in[c].data())) {
                return "an input buffer was written";
            }
            const float* result = results[c].data();
            if (!std::all_of(result, result + n, [](float s) { return std::isfinite(s); })) {
                return "finite input gave a sample that is not finite";
            }
            if (reference != nullptr && std::memcmp(result, expected[c].data(), n * sizeof(float)) != 0) {
                std::size_t i = 0;
                while (std::memcmp(&result[i], &expected[c][i], sizeof(float)) == 0) {
                    ++i;
                }
                return "channel " + std::to_string(c) + " differs from the VST 2 path at sample " +
                       std::to_string(i) + " of " + std::to_string(frames);
            }
        }
        return {};
    }

    // A few notes from a small pool (so that note-offs meet sounding notes), the odd pitch bend and all notes
    // off, at offsets within the part, now and then one at its very end.
    void sendMidi(std::uint32_t frames) {
        const int count = static_cast<int>(random() % 5);
        std::vector<MidiMessage> messages(static_cast<std::size_t>(count));
        for (MidiMessage& message : messages) {
            message.deltaFrames = static_cast<std::int32_t>(chance(0.05) ? frames : random() % frames);
            const auto channel = static_cast<std::uint8_t>(random() % 16);
            const auto note = static_cast<std::uint8_t>(48 + random() % 12);
            const double kind = uniform(random);
            std::uint8_t status = 0x90, data1 = note, data2 = static_cast<std::uint8_t>(random() % 128);
            if (kind < 0.35) {
                status = 0x80;
            } else if (kind < 0.40) {
                status = 0xE0;
                data1 = static_cast<std::uint8_t>(random() % 128);
            } else if (kind < 0.42) {
                status = 0xB0;
                data1 = 123;
            }
            message.status = static_cast<std::uint8_t>(status | channel);
            message.data1 = data1;
            message.data2 = data2;
        }
        plugin->sendMidi(messages.data(), count);
    }

    // Parameter values within 0 to 1, the ends included.
    void automate() {
        for (int index = 0; index < 3; ++index) {
            if (chance(0.2)) {
                const double pick = uniform(random);
                const float value = pick < 0.1   ? 0.0f
                                    : pick < 0.2 ? 1.0f
                                                 : static_cast<float>(uniform(random));
                plugin->setParameter(index, value);
                if (reference != nullptr) {
                    reference->setParameter(index, plugin->carried(index, value));
                }
            }
        }
    }

    void noise(float* samples, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            samples[i] = static_cast<float>(2.0 * uniform(random) - 1.0);
        }
    }

    bool chance(double p) { return uniform(random) < p; }

    std::unique_ptr<FormatDriver> plugin, reference;
    std::mt19937 random;
    std::uniform_real_distribution<double> uniform{0.0, 1.0};
};

TEST_P(ValidationSweep, FiniteWithinTheBlockAndAsTheVst2Path) {
    const Layout layout = std::get<1>(GetParam());
    std::uint32_t seed = 1;
    for (float rate : kSampleRates) {
        for (std::uint32_t blockSize : kBlockSizes) {
            EXPECT_EQ(run(rate, blockSize, layout, seed++), "")
                << "sample rate " << rate << ", block size " << blockSize;
        }
    }
}

// Every format in both replacing layouts, and in the accumulating one where it has it.
std::vector<std::tuple<Format, Layout>> combinations() {
    std::vector<std::tuple<Format, Layout>> list;
    for (const Format& format : formats()) {
        for (const Layout layout :
             {Layout::kReplacingSeparate, Layout::kReplacingInPlace, Layout::kAccumulating}) {
            if (layout != Layout::kAccumulating || format.make()->accumulates()) {
                list.emplace_back(format, layout);
            }
        }
    }
    return list;
}

INSTANTIATE_TEST_SUITE_P(Formats, ValidationSweep, ::testing::ValuesIn(combinations()), [](const auto& info) {
    return std::string(std::get<0>(info.param).name) + "_" +
           kLayoutNames[static_cast<int>(std::get<1>(info.param))];
});

} // namespace
} // namespace keyhold::testing
