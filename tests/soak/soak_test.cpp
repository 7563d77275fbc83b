// Runs every format's plug-in, through its exported entry points, for millions of frames of random MIDI,
// automation, block lengths, buffer layouts and resets, side by side with the plain transcription of the
// gate (given what the format carried of the values and the MIDI), and requires the same 32-bit samples from
// both and not one heap allocation in the plug-in's audio calls. KEYHOLD_SOAK_FRAMES sets the length over
// all formats together (default 40 million frames, shared out evenly), KEYHOLD_SOAK_SEED the random sequence.
#include "allocation_counter.h"
#include "format_driver.h"
#include "reference_gate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using keyhold::testing::AllocationCounter;
using keyhold::testing::Format;
using keyhold::testing::FormatDriver;
using keyhold::testing::MidiMessage;
using keyhold::testing::ReferenceGate;

constexpr float kSampleRates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f, 192000.0f, 0.0f};
constexpr std::int32_t kLongestBlock = 40000; // over two scratch buffers' worth

std::int64_t fromEnvironment(const char* name, std::int64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoll(text, nullptr, 10) : fallback;
}

enum class Layout { kReplacingSeparate, kReplacingInPlace, kAccumulating };

// Counts what the plug-in's audio calls allocate, and only those: the driver tells it of each.
class CountingWatch final : public keyhold::testing::AudioCallWatch {
public:
    void enter() override { counter.emplace(); }
    void leave() override {
        allocations += counter->allocations();
        counter.reset();
    }
    long allocations = 0;

private:
    std::optional<AllocationCounter> counter;
};

// Host buffers, made once: no allocation of the harness may fall inside a counted call.
struct Buffers {
    Buffers() {
        for (auto* channels : {&input, &output, &expected, &reference}) {
            for (auto& channel : *channels) {
                channel.resize(kLongestBlock);
            }
        }
    }
    std::vector<float> input[2], output[2], expected[2], reference[2];
};

class SoakRun {
public:
    SoakRun(const Format& format, std::uint32_t seed) : format(format), random(seed) {
        messages.reserve(256);
    }

    // Renders about this many frames in sessions of random length; returns an empty text or the first fault.
    std::string run(std::int64_t frames) {
        while (rendered < frames) {
            const std::string failure =
                session(std::min<std::int64_t>(frames - rendered, 200000 + random() % 800000));
            if (!failure.empty()) {
                return failure;
            }
        }
        return {};
    }

    CountingWatch watch;
    std::int64_t rendered = 0;
    std::int64_t blocks = 0;

private:
    std::string session(std::int64_t frames) {
        plugin = format.make();
        plugin->watch(&watch);
        reference = std::make_unique<ReferenceGate>();
        const float rate = kSampleRates[random() % std::size(kSampleRates)];
        if (const std::string failure = plugin->open(rate, kLongestBlock); !failure.empty()) {
            return failure;
        }
        reference->sampleRate = rate;
        for (int index = 0; index < 3; ++index) {
            setParameter(index, value());
        }
        std::string failure;
        for (std::int64_t done = 0; done < frames && failure.empty(); ++blocks) {
            const std::int32_t length = blockLength();
            failure = block(length);
            done += length;
            rendered += length;
        }
        plugin.reset();
        if (!failure.empty()) {
            std::ostringstream where;
            where << failure << " (sample rate " << rate << ", block " << blocks << ")";
            return where.str();
        }
        return {};
    }

    std::string block(std::int32_t frames) {
        if (chance(0.3)) {
            setParameter(static_cast<int>(random() % 3), value());
        }
        if (chance(0.004)) {
            plugin->reset();
            reference->suspend();
        }
        for (int call = chance(0.1) ? 2 : 1; call > 0; --call) {
            sendMidi(frames);
        }
        const std::vector<MidiMessage> delivered = plugin->delivered();
        reference->processEvents(delivered.data(), static_cast<int>(delivered.size()));
        return render(frames, static_cast<Layout>(random() % (plugin->accumulates() ? 3 : 2)));
    }

    void setParameter(int index, float v) {
        plugin->setParameter(index, v);
        reference->setParameter(index, plugin->carried(index, v));
    }

    // Notes from a pool of two octaves, note-offs and zero-velocity note-ons, the odd pitch bend, controller
    // and all-notes-off, at offsets from 0 to the block's length.
    void sendMidi(std::int32_t frames) {
        const int count = chance(0.01) ? 200 : static_cast<int>(random() % 7);
        messages.clear();
        for (int i = 0; i < count; ++i) {
            const double kind = uniform(random);
            MidiMessage m{};
            const auto channel = static_cast<std::uint8_t>(random() % 16);
            m.data1 = static_cast<std::uint8_t>(48 + random() % 24);
            m.data2 = static_cast<std::uint8_t>(random() % 128);
            m.status = static_cast<std::uint8_t>((kind < 0.45   ? 0x90
                                                  : kind < 0.85 ? 0x80
                                                  : kind < 0.92 ? 0xE0
                                                                : 0xB0) |
                                                 channel);
            if ((m.status & 0xF0) == 0xB0 && chance(0.5)) {
                m.data1 = 123;
            }
            m.deltaFrames = static_cast<std::int32_t>(random() % (static_cast<std::uint32_t>(frames) + 1));
            messages.push_back(m);
        }
        plugin->sendMidi(messages.data(), count);
    }

    std::string render(std::int32_t frames, Layout layout) {
        const auto n = static_cast<std::size_t>(frames);
        const bool quiet = chance(0.05);
        for (int c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < n; ++i) {
                buffers.input[c][i] = quiet ? 0.0f : static_cast<float>(2.0 * uniform(random) - 1.0);
                buffers.output[c][i] = static_cast<float>(uniform(random) - 0.5);
            }
            buffers.expected[c].assign(buffers.output[c].begin(), buffers.output[c].begin() + n);
            std::copy(buffers.input[c].begin(), buffers.input[c].begin() + n, buffers.reference[c].begin());
        }
        float* in[2] = {buffers.input[0].data(), buffers.input[1].data()};
        float* out[2] = {buffers.output[0].data(), buffers.output[1].data()};
        float* exp[2] = {buffers.expected[0].data(), buffers.expected[1].data()};
        float* refIn[2] = {buffers.reference[0].data(), buffers.reference[1].data()};
        if (!plugin->render(in, layout == Layout::kReplacingInPlace ? in : out,
                            static_cast<std::uint32_t>(frames), layout == Layout::kAccumulating)) {
            return "the plug-in refused a block of " + std::to_string(frames);
        }
        if (layout == Layout::kAccumulating) {
            reference->process(refIn[0], refIn[1], exp[0], exp[1], frames);
        } else if (layout == Layout::kReplacingInPlace) {
            reference->processReplacing(refIn[0], refIn[1], refIn[0], refIn[1], frames);
            exp[0] = refIn[0];
            exp[1] = refIn[1];
        } else {
            reference->processReplacing(refIn[0], refIn[1], exp[0], exp[1], frames);
        }
        float** got = layout == Layout::kReplacingInPlace ? in : out;
        for (int c = 0; c < 2; ++c) {
            if (std::memcmp(got[c], exp[c], n * sizeof(float)) != 0) {
                std::size_t i = 0;
                while (std::memcmp(&got[c][i], &exp[c][i], sizeof(float)) == 0) {
                    ++i;
                }
                std::ostringstream what;
                what.precision(9);
                what << "channel " << c << " sample " << i << " of " << frames << ": plug-in " << got[c][i]
                     << ", transcription " << exp[c][i];
                return what.str();
            }
        }
        return {};
    }

    std::int32_t blockLength() {
        const double pick = uniform(random);
        if (pick < 0.01) {
            return kLongestBlock - static_cast<std::int32_t>(random() % 100);
        }
        if (pick < 0.02) {
            return 0;
        }
        if (pick < 0.5) {
            return 1 + static_cast<std::int32_t>(random() % 1024);
        }
        static constexpr std::int32_t kCommon[] = {64, 128, 256, 512, 1024, 2048, 4096};
        return kCommon[random() % std::size(kCommon)];
    }

    // Within 0 to 1, the ends and short slopes favoured.
    float value() {
        const double pick = uniform(random);
        if (pick < 0.1) {
            return 0.0f;
        }
        if (pick < 0.2) {
            return 1.0f;
        }
        if (pick < 0.5) {
            return static_cast<float>(0.1 * uniform(random));
        }
        return static_cast<float>(uniform(random));
    }

    bool chance(double p) { return uniform(random) < p; }

    const Format& format;
    std::mt19937 random;
    std::uniform_real_distribution<double> uniform{0.0, 1.0};
    std::unique_ptr<FormatDriver> plugin;
    std::unique_ptr<ReferenceGate> reference;
    Buffers buffers;
    std::vector<MidiMessage> messages;
};

class Soak : public ::testing::TestWithParam<Format> {};

TEST_P(Soak, MatchesTheTranscriptionAndNeverAllocates) {
    const std::int64_t frames = fromEnvironment("KEYHOLD_SOAK_FRAMES", 40'000'000) /
                                static_cast<std::int64_t>(keyhold::testing::formats().size());
    SoakRun soak(GetParam(), static_cast<std::uint32_t>(fromEnvironment("KEYHOLD_SOAK_SEED", 1)));
    EXPECT_EQ(soak.run(frames), "");
    EXPECT_EQ(soak.watch.allocations, 0);
    std::printf("soak (%s): %lld frames in %lld blocks\n", GetParam().name,
                static_cast<long long>(soak.rendered), static_cast<long long>(soak.blocks));
}

INSTANTIATE_TEST_SUITE_P(Formats, Soak, ::testing::ValuesIn(keyhold::testing::formats()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
