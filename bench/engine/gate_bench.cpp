// ns per sample frame for the gate's typical workloads, each beside two baselines measured in the same run: a
// plain stereo gain copy over the same buffers, compiled for the same vector unit, and the straight
// transcription of the rules (the naive renderer). The engine is measured twice: called directly, at every
// vector level this CPU runs, and through the plug-in module as a host calls it. Every figure is the median
// of several rounds with their minimum and maximum; the tables end with whether each renderer gave the bits
// of the reference gate.
#include "bench_fixture.h"
#include "gain_copy.h"
#include "host_gate.h"
#include "straight_gate.h"

#include "engine/gate_constants.h"
#include "engine/mix_kernels.h"
#include "reference_gate.h"
#include "standalone_gate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace keyhold::bench {

namespace {

using testing::MidiMessage;

struct Workload {
    const char* name;
    void (*prime)(std::vector<MidiMessage>& onceBefore); // events sent once, before timing
    void (*perBlock)(std::vector<MidiMessage>& events, int frames);
    float floor;
    bool manyEvents; // measured on long blocks, against the real-time budget
    float influence; // velocity influence: at 0 every note's level is 1.0
};

void nothing(std::vector<MidiMessage>&) {}
void noEvents(std::vector<MidiMessage>&, int) {}

void chordOf(std::vector<MidiMessage>& events, int notes) {
    for (int note = 0; note < notes; ++note) {
        events.push_back(testing::noteOn((HeldNote::kNote + note) % 128, HeldNote::kVelocity, 0));
    }
}

void thirtyThousand(std::vector<MidiMessage>& e, int frames, bool reversed) {
    for (int i = 0; i < kMaxEvents; ++i) {
        const int spread = static_cast<int>(static_cast<long>(i) * frames / kMaxEvents);
        const int offset = reversed ? frames - 1 - spread : spread;
        e.push_back((i / 128) % 2 ? testing::noteOff(i % 128, offset)
                                  : testing::noteOn(i % 128, 100, offset));
    }
}

const Workload kWorkloads[] = {
    {"floor only", nothing, noEvents, 0.5f, false, 0.0f},
    {"one held note", [](std::vector<MidiMessage>& e) { chordOf(e, 1); }, noEvents, HeldNote::kFloor, false,
     HeldNote::kInfluence},
    {"chord of 8", [](std::vector<MidiMessage>& e) { chordOf(e, 8); }, noEvents, 0.0f, false, 0.0f},
    {"all 128 held", [](std::vector<MidiMessage>& e) { chordOf(e, 128); }, noEvents, 0.0f, false, 0.0f},
    // Velocity 100 at influence 0.7: levels other than 1.0, the double sums.
    {"chord of 8, vel. 0.7", [](std::vector<MidiMessage>& e) { chordOf(e, 8); }, noEvents, 0.0f, false, 0.7f},
    {"all 128, vel. 0.7", [](std::vector<MidiMessage>& e) { chordOf(e, 128); }, noEvents, 0.0f, false, 0.7f},
    {"note on/off every 8", nothing,
     [](std::vector<MidiMessage>& e, int frames) {
         for (int i = 0; i < frames; i += 8) {
             e.push_back((i / 8) % 2 ? testing::noteOff(60, i) : testing::noteOn(60, 100, i));
         }
     },
     0.5f, false, 0.0f},
    {"30000 events reversed", nothing,
     [](std::vector<MidiMessage>& e, int frames) { thirtyThousand(e, frames, true); }, 0.5f, true, 0.0f},
    {"30000 events sorted", nothing,
     [](std::vector<MidiMessage>& e, int frames) { thirtyThousand(e, frames, false); }, 0.5f, true, 0.0f},
};

const std::vector<int>& blockSizes(const Workload& workload) {
    static const std::vector<int> kShort = {64, 512};
    static const std::vector<int> kLong = {512, 4096};
    return workload.manyEvents ? kLong : kShort;
}

constexpr double kSampleRate = 44100.0;

// Brings a gate into the workload's steady state: parameters, notes held, attacks done, floor faded.
template <typename Gate> void prime(Gate& gate, const Workload& workload, Buffers& b, int frames) {
    gate.setParameter(2, workload.floor);
    gate.setParameter(1, workload.influence);
    std::vector<MidiMessage> once;
    workload.prime(once);
    gate.processEvents(once.data(), static_cast<int>(once.size()));
    for (int done = 0; done < kPrimeFrames; done += frames) {
        gate.processReplacing(b.in0.data(), b.in1.data(), b.out0.data(), b.out1.data(), frames);
    }
}

std::unique_ptr<testing::StandaloneGate> makeGate(testing::StandaloneGate*, MixLevel) {
    return std::make_unique<testing::StandaloneGate>();
}
std::unique_ptr<StraightGate> makeGate(StraightGate*, MixLevel level) {
    return std::make_unique<StraightGate>(level);
}
std::unique_ptr<HostGate> makeGate(HostGate*, MixLevel) {
    return std::make_unique<HostGate>();
}

// The gain copy's module, through the same host calls.
struct HostCopy : HostGate {
    HostCopy() : HostGate(KEYHOLD_COPY_MODULE_PATH) {}
};
std::unique_ptr<HostCopy> makeGate(HostCopy*, MixLevel) {
    return std::make_unique<HostCopy>();
}

// The timed loop through the host path, one function for every module: the copy's module and the gate's are
// driven by the same machine code, not by two copies of it that the compiler may lay out differently.
[[gnu::noinline]] void runHostBlocks(benchmark::State& state, HostGate& gate, const Buffers& b, int frames) {
    // The channels in registers, as a host holds them: not read back from memory every block.
    const float* const in0 = b.in0.data();
    const float* const in1 = b.in1.data();
    float* const out0 = b.out0.data();
    float* const out1 = b.out1.data();
    for (auto _ : state) {
        gate.sendEvents();
        gate.processReplacing(in0, in1, out0, out1, frames);
        benchmark::DoNotOptimize(out0);
        benchmark::ClobberMemory();
    }
}

template <typename Gate>
void runGate(benchmark::State& state, const Workload& workload, int frames, MixLevel level) {
    selectMixLevel(level);
    auto gate = makeGate(static_cast<Gate*>(nullptr), level);
    Buffers b(frames);
    prime(*gate, workload, b, frames);
    std::vector<MidiMessage> events;
    workload.perBlock(events, frames);
    if constexpr (std::is_base_of_v<HostGate, Gate>) {
        // A host hands over the block's list every block, empty or not.
        gate->setEvents(events.data(), static_cast<int>(events.size()));
        runHostBlocks(state, *gate, b, frames);
    } else {
        for (auto _ : state) {
            if (!events.empty()) {
                gate->processEvents(events.data(), static_cast<int>(events.size()));
            }
            gate->processReplacing(b.in0.data(), b.in1.data(), b.out0.data(), b.out1.data(), frames);
            benchmark::DoNotOptimize(b.out0.data());
            benchmark::ClobberMemory();
        }
    }
    selectMixLevel(supportedMixLevel());
}

void runGainCopy(benchmark::State& state, int frames, MixLevel level) {
    const GainCopy copy = gainCopyFor(level);
    Buffers b(frames);
    float gain = 0.5f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gain);
        copy(b.in0.data(), b.in1.data(), b.out0.data(), b.out1.data(), frames, gain);
        benchmark::DoNotOptimize(b.out0.data());
        benchmark::ClobberMemory();
    }
}

// Runs a gate beside the reference gate through a few blocks of the workload and compares every output bit.
template <typename Gate> bool sameBits(const Workload& workload, int frames, MixLevel level) {
    selectMixLevel(level);
    auto gate = makeGate(static_cast<Gate*>(nullptr), level);
    auto reference = std::make_unique<testing::ReferenceGate>();
    Buffers a(frames);
    Buffers b(frames);
    prime(*gate, workload, a, frames);
    prime(*reference, workload, b, frames);
    std::vector<MidiMessage> events;
    workload.perBlock(events, frames);
    bool same = true;
    for (int block = 0; block < 4 && same; ++block) {
        gate->processEvents(events.data(), static_cast<int>(events.size()));
        reference->processEvents(events.data(), static_cast<int>(events.size()));
        gate->processReplacing(a.in0.data(), a.in1.data(), a.out0.data(), a.out1.data(), frames);
        reference->processReplacing(b.in0.data(), b.in1.data(), b.out0.data(), b.out1.data(), frames);
        same = std::memcmp(a.out0.data(), b.out0.data(), frames * sizeof(float)) == 0 &&
               std::memcmp(a.out1.data(), b.out1.data(), frames * sizeof(float)) == 0;
    }
    selectMixLevel(supportedMixLevel());
    return same;
}

std::string key(MixLevel level, const char* workload, int frames, const char* side) {
    return std::string(mixLevelName(level)) + "/" + workload + "/" + std::to_string(frames) + "/" + side;
}

struct Spread {
    double min = -1.0, median = -1.0, max = -1.0;
    bool valid() const { return median >= 0.0; }
};

// The median, minimum and maximum over the rounds of each benchmark, ns per iteration.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && !run.error_occurred) {
                Spread& s = spreads[run.run_name.str()];
                const double ns = run.GetAdjustedRealTime(); // unit: ns
                if (run.aggregate_name == "median") {
                    s.median = ns;
                } else if (run.aggregate_name == "min") {
                    s.min = ns;
                } else if (run.aggregate_name == "max") {
                    s.max = ns;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Spread> spreads;
};

Spread spreadOf(const CollectingReporter& reporter, const std::string& name, double divisor) {
    const auto found = reporter.spreads.find(name);
    if (found == reporter.spreads.end() || !found->second.valid()) {
        return {};
    }
    const Spread& s = found->second;
    return {s.min / divisor, s.median / divisor, s.max / divisor};
}

std::string figure(const Spread& s) {
    if (!s.valid()) {
        return "-";
    }
    char text[64];
    const bool large = s.median >= 100.0;
    std::snprintf(text, sizeof text, large ? "%.0f [%.0f-%.0f]" : "%.3f [%.3f-%.3f]", s.median, s.min, s.max);
    return text;
}

std::string ratio(const Spread& a, const Spread& b) {
    if (!a.valid() || !b.valid()) {
        return "-";
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.2fx (%.2fx)", a.median / b.median, a.min / b.min);
    return text;
}

std::vector<MixLevel> levelsToMeasure() {
    std::vector<MixLevel> levels;
    for (int level = static_cast<int>(supportedMixLevel()); level >= 0; --level) {
        levels.push_back(static_cast<MixLevel>(level));
    }
    return levels;
}

void printTables(const CollectingReporter& reporter) {
    const MixLevel hostLevel = supportedMixLevel();
    for (const MixLevel level : levelsToMeasure()) {
        const bool host = level == hostLevel;
        std::printf("\n%s: ns per sample frame, median [min-max] of the rounds; processReplacing, stereo\n",
                    mixLevelName(level));
        std::printf("%-22s %5s %22s %22s %22s %22s %22s %16s %16s %8s %6s\n", "workload", "block",
                    "gain copy", host ? "copy (host path)" : "", "naive", "engine (direct)",
                    host ? "engine (host path)" : "", "naive/e", "e/copy", "%budget", "bits");
        for (const Workload& workload : kWorkloads) {
            for (const int frames : blockSizes(workload)) {
                const Spread copy =
                    spreadOf(reporter, key(level, workload.name, frames, "gain copy"), frames);
                const Spread naive = spreadOf(reporter, key(level, workload.name, frames, "naive"), frames);
                const Spread direct = spreadOf(reporter, key(level, workload.name, frames, "engine"), frames);
                const Spread viaHost = spreadOf(reporter, key(level, workload.name, frames, "host"), frames);
                const Spread copyViaHost =
                    spreadOf(reporter, key(level, workload.name, frames, "copy host"), frames);
                const Spread& engine = host && viaHost.valid() ? viaHost : direct;
                const Spread& baseline = host && copyViaHost.valid() ? copyViaHost : copy;
                if (!engine.valid()) {
                    continue;
                }
                char budget[16] = "-";
                if (workload.manyEvents) {
                    std::snprintf(budget, sizeof budget, "%.3f%%",
                                  engine.median * kSampleRate * 1e-9 * 100.0);
                }
                bool same = sameBits<testing::StandaloneGate>(workload, frames, level) &&
                            sameBits<StraightGate>(workload, frames, level);
                if (host) {
                    same = same && sameBits<HostGate>(workload, frames, level);
                }
                std::printf("%-22s %5d %22s %22s %22s %22s %22s %16s %16s %8s %6s\n", workload.name, frames,
                            figure(copy).c_str(), host ? figure(copyViaHost).c_str() : "",
                            figure(naive).c_str(), figure(direct).c_str(),
                            host ? figure(viaHost).c_str() : "", ratio(naive, engine).c_str(),
                            workload.manyEvents ? "-" : ratio(engine, baseline).c_str(), budget,
                            same ? "same" : "DIFFER");
            }
        }
    }
    std::printf(
        "\nRatios: of the medians, and in brackets of the minima (the least disturbed rounds); they use the\n"
        "host path where it was measured (the module runs %s), else the direct call, and e/copy then\n"
        "the copy through the same host calls. %%budget: the median block's time as a share of the\n"
        "block's duration at 44.1 kHz.\n",
        mixLevelName(hostLevel));
}

benchmark::internal::Benchmark* withSpread(benchmark::internal::Benchmark* b) {
    return b
        ->ComputeStatistics(
            "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics(
            "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

void registerAll() {
    const MixLevel hostLevel = supportedMixLevel();
    for (const MixLevel level : levelsToMeasure()) {
        for (const Workload& workload : kWorkloads) {
            for (const int frames : blockSizes(workload)) {
                withSpread(benchmark::RegisterBenchmark(
                    key(level, workload.name, frames, "gain copy").c_str(),
                    [frames, level](benchmark::State& s) { runGainCopy(s, frames, level); }));
                // The straight sort of 30000 reversed entries takes seconds: one block, at one level, is
                // enough.
                const bool slowNaive = std::strcmp(workload.name, "30000 events reversed") == 0;
                if (!slowNaive || (level == MixLevel::Baseline && frames == 512)) {
                    auto* naive = withSpread(
                        benchmark::RegisterBenchmark(key(level, workload.name, frames, "naive").c_str(),
                                                     [&workload, frames, level](benchmark::State& s) {
                                                         runGate<StraightGate>(s, workload, frames, level);
                                                     }));
                    if (slowNaive) {
                        naive->Iterations(1);
                    }
                }
                withSpread(benchmark::RegisterBenchmark(key(level, workload.name, frames, "engine").c_str(),
                                                        [&workload, frames, level](benchmark::State& s) {
                                                            runGate<testing::StandaloneGate>(s, workload,
                                                                                             frames, level);
                                                        }));
                if (level == hostLevel && !workload.manyEvents) {
                    withSpread(
                        benchmark::RegisterBenchmark(key(level, workload.name, frames, "copy host").c_str(),
                                                     [&workload, frames, level](benchmark::State& s) {
                                                         runGate<HostCopy>(s, workload, frames, level);
                                                     }));
                }
                if (level == hostLevel) {
                    withSpread(benchmark::RegisterBenchmark(key(level, workload.name, frames, "host").c_str(),
                                                            [&workload, frames, level](benchmark::State& s) {
                                                                runGate<HostGate>(s, workload, frames, level);
                                                            }));
                }
            }
        }
    }
}

void printSetting() {
    printProcessor();
    std::printf("vector levels this CPU and build run: ");
    for (const MixLevel level : levelsToMeasure()) {
        std::printf("%s ", mixLevelName(level));
    }
    std::printf("(the module and the direct engine pick %s at load)\n", mixLevelName(supportedMixLevel()));
    printPinning();
}

} // namespace

} // namespace keyhold::bench

int main(int argc, char** argv) {
    using namespace keyhold::bench;
    // Several interleaved rounds unless the command line says otherwise (later flags win).
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.1";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, interleave, minTime, aggregates});
    int count = static_cast<int>(args.size());
    printSetting();
    registerAll();
    benchmark::Initialize(&count, args.data());
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTables(reporter);
    benchmark::Shutdown();
    return 0;
}
