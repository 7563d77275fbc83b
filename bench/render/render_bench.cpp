// How fast keyhold-render runs a long stereo file through Keyhold, as a multiple of real time: the whole
// render (file in, block loop, file out), the same files copied without the plug-in, and the block loop
// alone on audio in memory. The counter x_realtime is seconds of audio per second of wall time.
#include "render/audio_file.h"
#include "render/block_render.h"
#include "render/midi_file_writer.h"
#include "render/plugin_host.h"
#include "render/render_job.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace keyhold::render;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kSeconds = 120;
constexpr std::size_t kFrames = kRate * kSeconds;

struct Fixture {
    std::string folder;
    std::string input, midi, output;
    std::vector<TimedMidi> events;

    Fixture() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/keyhold-render-bench.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        folder = ::mkdtemp(name.data());
        input = folder + "/in.wav";
        midi = folder + "/part.mid";
        output = folder + "/out.wav";

        std::vector<float> block(2 * kRate);
        std::uint32_t state = 1;
        AudioWriter writer(input, kRate);
        for (std::size_t second = 0; second < kSeconds; ++second) {
            for (float& sample : block) {
                state = state * 1664525u + 1013904223u;
                sample = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
            }
            writer.write(block.data(), kRate);
        }
        writer.commit();

        // Eighth notes at 120 bpm, two voices overlapping, through the whole file.
        SmfWriter file(0, 480);
        SmfTrackWriter& track = file.addTrack();
        for (std::uint64_t eighth = 0; eighth < kSeconds * 4; ++eighth) {
            track.noteOn(eighth * 240, 0, 60 + static_cast<int>(eighth % 5), 100);
            track.noteOff(eighth * 240 + 400, 0, 60 + static_cast<int>(eighth % 5));
            const auto note = static_cast<std::uint8_t>(60 + eighth % 5);
            const auto at = static_cast<std::int64_t>(eighth * kRate / 4);
            events.push_back({at, {0x90, note, 100}});
            events.push_back({at + 20000, {0x80, note, 0}});
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const TimedMidi& a, const TimedMidi& b) { return a.sample < b.sample; });
        file.writeFile(midi);
    }
    ~Fixture() { std::system(("rm -rf '" + folder + "'").c_str()); }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void reportRealTime(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames));
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kSeconds), benchmark::Counter::kIsRate);
}

void BM_WholeRender(benchmark::State& state) {
    Fixture& f = fixture();
    RenderRequest request;
    request.settings.input = f.input;
    request.settings.midi = f.midi;
    request.settings.output = f.output;
    request.settings.plugin = KEYHOLD_PLUGIN;
    request.settings.blockSize = static_cast<int>(state.range(0));
    request.settings.slope = 0.2f;
    request.settings.floor = 0.3f;
    request.showProgress = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(runRender(request));
    }
    reportRealTime(state);
}
BENCHMARK(BM_WholeRender)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileCopyOnly(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<float> chunk(2 * 16384);
    for (auto _ : state) {
        AudioReader reader(f.input);
        AudioWriter writer(f.output, kRate);
        while (const std::size_t got = reader.readStereo(chunk.data(), 16384)) {
            writer.write(chunk.data(), got);
        }
        writer.commit();
    }
    reportRealTime(state);
}
BENCHMARK(BM_FileCopyOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

class MemorySource : public StereoSource {
public:
    explicit MemorySource(const std::vector<float>& samples) : samples(samples) {}
    std::size_t read(float* interleaved, std::size_t maxFrames) override {
        const std::size_t n = std::min(maxFrames, samples.size() / 2 - position);
        std::copy_n(samples.data() + 2 * position, 2 * n, interleaved);
        position += n;
        return n;
    }

private:
    const std::vector<float>& samples;
    std::size_t position = 0;
};

class DiscardSink : public StereoSink {
public:
    void write(const float*, const float* output, std::size_t frames) override {
        benchmark::DoNotOptimize(output[2 * frames - 1]);
    }
};

void BM_BlockLoopInMemory(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<float> samples(2 * kFrames);
    {
        AudioReader reader(f.input);
        reader.readStereo(samples.data(), kFrames);
    }
    RenderPlugin plugin(KEYHOLD_PLUGIN);
    plugin.prepare(static_cast<float>(kRate), static_cast<int>(state.range(0)));
    plugin.setParameter(0, 0.2f);
    plugin.setParameter(2, 0.3f);
    plugin.resume();
    for (auto _ : state) {
        MemorySource source(samples);
        DiscardSink sink;
        benchmark::DoNotOptimize(runBlockLoop(plugin.effect(), source, sink, f.events, {},
                                              static_cast<int>(state.range(0)), ProcessMode::Replace));
    }
    reportRealTime(state);
}
BENCHMARK(BM_BlockLoopInMemory)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
