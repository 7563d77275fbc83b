// ns per block through each sample-accurate format's entry against VST 2's, for the same work: one note held
// at 64 frames, the block without events and with 16 note events (eight short notes of another key). Each
// format is loaded as a host loads it and driven by the tests' own host for it; the block's event list is
// built once and handed over every block, as a host hands over its list.
#include "bench_fixture.h"
#include "host_gate.h"

#include "clap_test_host.h"
#include "vst3_host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace keyhold::bench {

namespace {

constexpr int kFrames = 64;
constexpr int kEvents = 16;

// The 16 events of a busy block: note 72 on and off every four samples.
template <typename Visit> void busyBlock(Visit&& visit) {
    for (int i = 0; i < kEvents; ++i) {
        visit(i * (kFrames / kEvents), i % 2 == 0);
    }
}

class Format {
public:
    virtual ~Format() = default;
    // One block, with or without the busy block's events. [audio thread]
    virtual void block(bool busy) = 0;
    // The engine bench's buffers and held note, at its initial settings, which are every format's.
    Buffers buffers{kFrames};
    float* in[2] = {buffers.in0.data(), buffers.in1.data()};
    float* out[2] = {buffers.out0.data(), buffers.out1.data()};

protected:
    // Brings the held note into its steady state.
    void prime() {
        for (int done = 0; done < kPrimeFrames; done += kFrames) {
            block(false);
        }
    }
};

class Vst2 : public Format {
public:
    Vst2() {
        const testing::MidiMessage held = testing::noteOn(HeldNote::kNote, HeldNote::kVelocity, 0);
        gate.processEvents(&held, 1);
        gate.setEvents(nullptr, 0);
        busyBlock([&](int offset, bool on) {
            busy.push_back(on ? testing::noteOn(72, 127, offset) : testing::noteOff(72, offset));
        });
        prime();
    }
    void block(bool withEvents) override {
        if (withEvents != sending) {
            withEvents ? gate.setEvents(busy.data(), kEvents) : gate.setEvents(nullptr, 0);
            sending = withEvents;
        }
        gate.sendEvents();
        gate.processReplacing(in[0], in[1], out[0], out[1], kFrames);
    }

private:
    HostGate gate;
    std::vector<testing::MidiMessage> busy;
    bool sending = false;
};

class Vst3 : public Format {
public:
    Vst3() {
        if (!module.load(vst3test::bundleLibrary(KEYHOLD_VST3_BUNDLE))) {
            std::fprintf(stderr, "cannot load the VST3 bundle: %s\n", module.error().c_str());
            std::exit(1);
        }
        instance = std::make_unique<vst3test::Vst3Instance>(module.factory());
        if (!instance->ready() || !instance->start(44100.0, 4096)) {
            std::fprintf(stderr, "the VST3 component did not start\n");
            std::exit(1);
        }
        vst3test::EventList held;
        held.noteOn(0, HeldNote::kNote, HeldNote::kVelocity);
        instance->process(in, out, kFrames, &held, &changes);
        busyBlock([&](int offset, bool on) { on ? busy.noteOn(offset, 72, 127) : busy.noteOff(offset, 72); });
        prepare();
        prime();
    }
    ~Vst3() override { instance.reset(); }
    void block(bool withEvents) override {
        data.inputEvents = withEvents ? &busy : &none;
        instance->processor->process(data);
    }

private:
    // The host's record of a block, made once and handed over every block, as the VST 2 host's is.
    void prepare() {
        input.numChannels = 2;
        input.channelBuffers32 = in;
        output.numChannels = 2;
        output.channelBuffers32 = out;
        data.processMode = vst3::kRealtime;
        data.symbolicSampleSize = vst3::kSample32;
        data.numSamples = kFrames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
        data.inputParameterChanges = &changes;
    }

    vst3::AudioBusBuffers input{};
    vst3::AudioBusBuffers output{};
    vst3::ProcessData data{};
    vst3test::Vst3Module module;
    std::unique_ptr<vst3test::Vst3Instance> instance;
    vst3test::EventList none;
    vst3test::EventList busy;
    vst3test::ParameterChanges changes; // a host hands over an empty one
};

std::vector<testing::AnyEvent> clapBusy() {
    std::vector<testing::AnyEvent> list;
    busyBlock([&](int offset, bool on) {
        list.push_back(testing::noteEvent(on ? clap::CLAP_EVENT_NOTE_ON : clap::CLAP_EVENT_NOTE_OFF,
                                          static_cast<std::uint32_t>(offset), 72, 1.0));
    });
    return list;
}

class Clap : public Format {
public:
    Clap() : busy(clapBusy()), pushed(64) {
        if (!library.load(KEYHOLD_CLAP_PATH)) {
            std::fprintf(stderr, "cannot load the CLAP plug-in: %s\n", library.error().c_str());
            std::exit(1);
        }
        instance = std::make_unique<testing::ClapInstance>(library, host);
        if (!instance->activate(44100.0, 4096)) {
            std::fprintf(stderr, "the CLAP plug-in did not activate\n");
            std::exit(1);
        }
        const testing::InputEvents held(std::vector<testing::AnyEvent>{
            testing::noteEvent(clap::CLAP_EVENT_NOTE_ON, 0, HeldNote::kNote, HeldNote::kVelocity / 127.0)});
        instance->process(in, out, kFrames, held.events(), pushed.events());
        prepare();
        prime();
    }
    ~Clap() override { instance.reset(); }
    void block(bool withEvents) override {
        process.in_events = withEvents ? busy.events() : none.events();
        instance->plugin()->process(instance->plugin(), &process);
    }

private:
    // The host's record of a block, made once and handed over every block, as the VST 2 host's is.
    void prepare() {
        input = {in, nullptr, 2, 0, 0};
        output = {out, nullptr, 2, 0, 0};
        process.steady_time = -1;
        process.frames_count = kFrames;
        process.audio_inputs = &input;
        process.audio_outputs = &output;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        process.out_events = pushed.events();
    }

    clap::clap_audio_buffer input{};
    clap::clap_audio_buffer output{};
    clap::clap_process process{};
    testing::ClapLibrary library;
    testing::TestHost host;
    std::unique_ptr<testing::ClapInstance> instance;
    testing::InputEvents none;
    testing::InputEvents busy;
    testing::OutputEvents pushed;
};

const char* const kFormats[] = {"vst2", "vst3", "clap"};

std::unique_ptr<Format> make(const std::string& name) {
    if (name == "vst3") {
        return std::make_unique<Vst3>();
    }
    if (name == "clap") {
        return std::make_unique<Clap>();
    }
    return std::make_unique<Vst2>();
}

struct Spread {
    double min = -1.0, median = -1.0, max = -1.0;
};

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // One round (no aggregates): its time is every figure.
                const double ns = run.GetAdjustedRealTime();
                spreads.try_emplace(run.run_name.str(), Spread{ns, ns, ns});
            }
            if (run.run_type == Run::RT_Aggregate && !run.error_occurred) {
                Spread& s = spreads[run.run_name.str()];
                const double ns = run.GetAdjustedRealTime();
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

std::string key(const char* format, bool busy) {
    return std::string(format) + (busy ? "/16 events" : "/no events");
}

void printTable(const CollectingReporter& reporter) {
    std::printf("\nns per %d-frame block with one note held, median [min-max] of the rounds; per event: "
                "(16 events - none) / 16\n",
                kFrames);
    std::printf("%-6s %22s %22s %10s %16s %16s\n", "format", "no events", "16 events", "per event",
                "block over vst2", "event over vst2");
    const auto get = [&](const char* format, bool busy) {
        const auto found = reporter.spreads.find(key(format, busy));
        return found != reporter.spreads.end() ? found->second : Spread{};
    };
    const Spread vst2Quiet = get("vst2", false);
    const Spread vst2Busy = get("vst2", true);
    const double vst2Event = (vst2Busy.median - vst2Quiet.median) / kEvents;
    for (const char* format : kFormats) {
        const Spread quiet = get(format, false);
        const Spread busy = get(format, true);
        if (quiet.median < 0.0) {
            continue;
        }
        const double perEvent = (busy.median - quiet.median) / kEvents;
        char a[48];
        char b[48];
        std::snprintf(a, sizeof a, "%.1f [%.1f-%.1f]", quiet.median, quiet.min, quiet.max);
        std::snprintf(b, sizeof b, "%.1f [%.1f-%.1f]", busy.median, busy.min, busy.max);
        std::printf("%-6s %22s %22s %10.2f %+16.1f %+16.2f\n", format, a, b, perEvent,
                    quiet.median - vst2Quiet.median, perEvent - vst2Event);
    }
}

} // namespace

} // namespace keyhold::bench

int main(int argc, char** argv) {
    using namespace keyhold::bench;
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.1";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, interleave, minTime, aggregates});
    int count = static_cast<int>(args.size());
    std::map<std::string, std::unique_ptr<Format>> formats;
    for (const char* name : kFormats) {
        formats[name] = make(name);
        for (const bool busy : {false, true}) {
            Format* format = formats[name].get();
            benchmark::RegisterBenchmark(key(name, busy).c_str(),
                                         [format, busy](benchmark::State& state) {
                                             for (auto _ : state) {
                                                 format->block(busy);
                                                 benchmark::DoNotOptimize(format->out[0]);
                                                 benchmark::ClobberMemory();
                                             }
                                         })
                ->ComputeStatistics(
                    "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
                ->ComputeStatistics("max", [](const std::vector<double>& v) {
                    return *std::max_element(v.begin(), v.end());
                });
        }
    }
    benchmark::Initialize(&count, args.data());
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    printProcessor();
    printPinning();
    printTable(reporter);
    benchmark::Shutdown();
    return 0;
}
