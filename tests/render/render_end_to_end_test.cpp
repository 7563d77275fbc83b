// Whole renders through the built keyhold-render: its output must equal the same blocks driven in-process,
// for both MIDI file formats, tempo changes, SMPTE time, mono input, both processing calls and several
// block sizes; every bad input must fail with one line naming the file and leave no file behind.
#include "render/audio_file.h"
#include "render/midi_file.h"
#include "render/midi_file_writer.h"
#include "render/render_error.h"
#include "render_test_support.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace keyhold::render {
namespace {

using namespace keyhold::render::testing;

std::vector<std::string> pluginsUnderTest() {
    std::vector<std::string> plugins{STAND_IN_PLUGIN};
#ifdef KEYHOLD_PLUGIN
    plugins.push_back(KEYHOLD_PLUGIN);
#endif
    return plugins;
}

// A small MIDI part in ticks: overlapping notes, a note-off and a note-on of one note at one tick, pitch
// bend, all-notes-off, and one note long after the audio ends.
struct PartEvent {
    std::uint64_t tick;
    std::uint8_t status, data1, data2;
    int track; // 0 or 1 in format 1
};
const PartEvent kPart[] = {
    {0, 0x90, 60, 100, 0},  {0, 0x91, 64, 40, 1},  {7, 0x80, 60, 0, 0},    {7, 0x90, 60, 127, 0},
    {55, 0xE1, 0, 64, 1},   {100, 0x81, 64, 0, 1}, {101, 0x90, 67, 80, 0}, {300, 0xB1, 123, 0, 1},
    {310, 0x90, 72, 90, 0}, {470, 0x90, 72, 0, 0}, {479, 0x91, 48, 60, 1}, {5000, 0x90, 50, 50, 0},
};

enum class Timing { Format0, Format1, TempoChanges, Smpte };

struct TimingSetup {
    std::uint16_t division;
    std::function<std::int64_t(std::uint64_t)> sampleOf; // exact at 48000 Hz
};

TimingSetup timingFor(Timing timing) {
    switch (timing) {
    case Timing::TempoChanges:
        // 120 bpm (50 samples a tick), 240 bpm from tick 100 (25), 60 bpm from tick 300 (100).
        return {480, [](std::uint64_t t) -> std::int64_t {
                    if (t <= 100) {
                        return static_cast<std::int64_t>(t * 50);
                    }
                    if (t <= 300) {
                        return static_cast<std::int64_t>(5000 + (t - 100) * 25);
                    }
                    return static_cast<std::int64_t>(10000 + (t - 300) * 100);
                }};
    case Timing::Smpte:
        return {SmfWriter::smpteDivision(25, 40),
                [](std::uint64_t t) { return static_cast<std::int64_t>(t * 48); }};
    default:
        return {480, [](std::uint64_t t) { return static_cast<std::int64_t>(t * 50); }};
    }
}

void writePart(const std::string& path, Timing timing) {
    const TimingSetup setup = timingFor(timing);
    SmfWriter writer(timing == Timing::Format0 ? 0 : 1, setup.division);
    SmfTrackWriter& first = writer.addTrack();
    SmfTrackWriter& second = timing == Timing::Format0 ? first : writer.addTrack();
    if (timing == Timing::TempoChanges) {
        first.tempo(0, 500000);
        second.tempo(100, 250000); // tempo events in any track count
        first.tempo(300, 1000000);
    }
    first.meta(0, 0x03, "part");
    first.sysex(3, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
    for (const PartEvent& e : kPart) {
        (e.track == 0 ? first : second).channel(e.tick, e.status, e.data1, e.data2);
    }
    writer.writeFile(path);
}

// The part's events at their samples, in the order the file gives at equal times.
std::vector<SampleEvent> expectedEvents(Timing timing, std::int64_t frames) {
    const TimingSetup setup = timingFor(timing);
    std::vector<std::pair<std::int64_t, PartEvent>> timed;
    for (const PartEvent& e : kPart) {
        timed.push_back({setup.sampleOf(e.tick), e});
    }
    if (timing != Timing::Format0) { // merged: track order at equal ticks
        std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) {
            return a.second.tick != b.second.tick ? a.second.tick < b.second.tick
                                                  : a.second.track < b.second.track;
        });
    }
    std::vector<SampleEvent> events;
    for (const auto& [sample, e] : timed) {
        if (sample < frames) {
            events.push_back({sample, {e.status, e.data1, e.data2}});
        }
    }
    return events;
}

struct RenderCase {
    const char* name;
    int channels;
    std::size_t frames;
    int block;
    bool add;
    Timing timing;
    std::vector<std::string> options; // parameters in the user's units
    Parameters parameters;            // the same as the plug-in takes them
    int inputFormat = 0;
};

class EndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, OutputEqualsInProcessDrivingBitForBit) {
    const std::string plugin = GetParam();
    const RenderCase cases[] = {
        {"stereo, format 0, default block", 2, 30011, 512, false, Timing::Format0, {}, {}},
        {"mono fed to both inputs", 1, 30011, 512, false, Timing::Format0, {}, {}},
        {"format 1 merged", 2, 30011, 512, false, Timing::Format1, {}, {}},
        {"tempo changes", 2, 30011, 256, false, Timing::TempoChanges, {}, {}},
        {"SMPTE division", 2, 30011, 512, false, Timing::Smpte, {}, {}},
        {"block of 1", 2, 4099, 1, false, Timing::Format0, {}, {}},
        {"block of 3, process adds", 2, 30011, 3, true, Timing::Format1, {}, {}},
        {"block longer than the file", 2, 30011, 65536, false, Timing::Format0, {}, {}},
        {"parameters",
         2,
         30011,
         333,
         false,
         Timing::Format1,
         {"--slope-ms", "30", "--velocity-influence", "0.7", "--floor-db", "-18"},
         {0.1f, 0.7f, static_cast<float>(std::pow(10.0, -18.0 / 60.0))}},
        {"16-bit FLAC input",
         2,
         30011,
         512,
         false,
         Timing::Format0,
         {"--slope-ms", "0", "--velocity-influence", "1", "--floor-db", "0"},
         {0.0f, 1.0f, 1.0f},
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string input = folder.file(c.inputFormat != 0 ? "in.flac" : "in.wav");
        writeAudio(input, noise(c.channels, c.frames, 48000, 7), c.inputFormat);
        writePart(folder.file("part.mid"), c.timing);

        std::vector<std::string> args{
            "--plugin", plugin, "--block", std::to_string(c.block), "--process", c.add ? "add" : "replace"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {input, folder.file("part.mid"), folder.file("out.wav")});
        const ToolRun run = runTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The one note long after the end (and in the short file more) is reported, not sent.
        const std::size_t dropped =
            std::size(kPart) - expectedEvents(c.timing, static_cast<std::int64_t>(c.frames)).size();
        char warning[160];
        std::snprintf(
            warning, sizeof warning,
            "keyhold-render: warning: %zu MIDI events at or after the end of the audio (%.3f s) were "
            "not sent\n",
            dropped, static_cast<double>(c.frames) / 48000);
        EXPECT_EQ(run.err, warning);

        const Audio decoded = readAudio(input); // what libsndfile hands the tool
        const std::vector<float> expected =
            driveInProcess(plugin, decoded, expectedEvents(c.timing, static_cast<std::int64_t>(c.frames)),
                           c.block, c.add, c.parameters);
        const Audio output = readAudio(folder.file("out.wav"));
        EXPECT_EQ(audioFormat(folder.file("out.wav")), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(output.channels, 2);
        EXPECT_EQ(output.rate, 48000u);
        ASSERT_EQ(output.samples.size(), expected.size());
        EXPECT_EQ(std::memcmp(output.samples.data(), expected.data(), expected.size() * sizeof(float)), 0);
        // The gate was open for much of the part, so the comparison is not between two silences.
        EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](float v) { return v != 0.0f; }),
                  static_cast<std::ptrdiff_t>(expected.size() / 4));
        EXPECT_EQ(folder.entries(),
                  (std::vector<std::string>{input.substr(folder.path().size() + 1), "out.wav", "part.mid"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, EndToEnd, ::testing::ValuesIn(pluginsUnderTest()), [](const auto& info) {
    return info.index == 0 ? std::string("StandIn") : std::string("Keyhold");
});

TEST(EndToEndStandIn, DrivesTheLifecycleAndPlacesEveryEventOnItsSample) {
    TempFolder folder;
    writeAudio(folder.file("in.wav"), noise(2, 30011));
    writePart(folder.file("part.mid"), Timing::TempoChanges);
    const ToolRun run =
        runTool({"--plugin", STAND_IN_PLUGIN, "--block", "100", "--slope-ms", "750", "--floor-db", "-inf",
                 folder.file("in.wav"), folder.file("part.mid"), folder.file("out.wav")},
                {{"KEYHOLD_STAND_IN_LOG", folder.file("log")}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string expected = "open\nrate 48000\nblock 100\nparam 0 0.5\nparam 2 0\nmains 1\n";
    for (const SampleEvent& e : expectedEvents(Timing::TempoChanges, 30011)) {
        char line[64];
        std::snprintf(line, sizeof line, "event %lld %02x %02x %02x\n", static_cast<long long>(e.sample),
                      e.data[0], e.data[1], e.data[2]);
        expected += line;
    }
    expected += "mains 0\nblocks 301 max 100\nclose\n";
    EXPECT_EQ(readText(folder.file("log")), expected);
}

TEST(EndToEndStandIn, OutputTypeFollowsTheExtension) {
    TempFolder folder;
    writeAudio(folder.file("in.wav"), noise(1, 4800));
    writePart(folder.file("part.mid"), Timing::Format0);
    const struct {
        const char* name;
        int format;
    } cases[] = {
        {"out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},   {"out", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"out.AIFF", SF_FORMAT_AIFF | SF_FORMAT_FLOAT}, {"out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},  {"out.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT}};
    for (const auto& c : cases) {
        const ToolRun run = runTool({"--plugin", STAND_IN_PLUGIN, folder.file("in.wav"),
                                     folder.file("part.mid"), folder.file(c.name)});
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        EXPECT_EQ(audioFormat(folder.file(c.name)), c.format) << c.name;
        EXPECT_EQ(readAudio(folder.file(c.name)).frames(), 4800u) << c.name;
    }
}

TEST(EndToEndStandIn, EveryBadInputFailsWithOneLineNamingTheFileAndLeavesNothingBehind) {
    TempFolder folder;
    const std::string in = folder.file("in.wav");
    const std::string mid = folder.file("part.mid");
    const std::string out = folder.file("out.wav");
    writeAudio(in, noise(2, 4800));
    writePart(mid, Timing::Format0);
    writeText(folder.file("notes.txt"), "not audio, not MIDI, not a library\n");
    writeAudio(folder.file("three.wav"), noise(3, 480));
    const std::vector<std::uint8_t> good = SmfWriter(0, 480).bytes();
    std::string cut(reinterpret_cast<const char*>(good.data()), good.size() - 3);
    writeText(folder.file("cut.mid"), cut);
    ::mkdir(folder.file("sub").c_str(), 0777);
    ::symlink(in.c_str(), folder.file("link.wav").c_str());
    const std::vector<std::string> before = folder.entries();

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message; // the whole line after "keyhold-render: ", or its start
    };
    const std::string standIn = STAND_IN_PLUGIN;
    const Case cases[] = {
        {"missing input",
         {folder.file("none.wav"), mid, out},
         folder.file("none.wav") + ": cannot open audio file: No such file"},
        {"input not audio",
         {folder.file("notes.txt"), mid, out},
         folder.file("notes.txt") + ": not a readable audio file"},
        {"input a folder", {folder.file("sub"), mid, out}, folder.file("sub") + ": is a folder"},
        {"three channels",
         {folder.file("three.wav"), mid, out},
         folder.file("three.wav") + ": has 3 channels"},
        {"missing MIDI",
         {in, folder.file("none.mid"), out},
         folder.file("none.mid") + ": cannot open MIDI file"},
        {"MIDI not MIDI", {in, in, out}, in + ": not a Standard MIDI File"},
        {"MIDI truncated", {in, folder.file("cut.mid"), out}, folder.file("cut.mid") + ": truncated"},
        {"output over the input", {in, mid, in}, in + ": is the same file as the input"},
        {"output through a link to the input",
         {in, mid, folder.file("link.wav")},
         folder.file("link.wav") + ": is the same file as the input"},
        {"output over the MIDI file", {in, mid, mid}, mid + ": is the same file as the input"},
        {"output folder missing",
         {in, mid, folder.file("none/out.wav")},
         folder.file("none/out.wav") + ": cannot create the output file"},
        {"output a folder", {in, mid, folder.file("sub")}, folder.file("sub") + ": is a folder"},
        {"output type unknown",
         {in, mid, folder.file("out.xyz")},
         folder.file("out.xyz") + ": unknown output file type '.xyz'"},
        {"picture over the input", {"--plot", mid, in, mid, out}, mid + ": is the same file as the input"},
        {"track past the file's tracks",
         {"--track", "1,2", in, mid, out},
         mid + ": --track 2 is past the last track: the file has 1 track"},
        {"picture folder missing",
         {"--plot", folder.file("none/p.png"), in, mid, out},
         folder.file("none/p.png") + ": cannot create the picture"},
        {"plug-in not a library",
         {"--plugin", folder.file("notes.txt"), in, mid, out},
         folder.file("notes.txt") + ": cannot load the plug-in"},
        {"plug-in missing",
         {"--plugin", folder.file("none.so"), in, mid, out},
         folder.file("none.so") + ": cannot load the plug-in"},
        {"plug-in without entry point",
         {"--plugin", STAND_IN_NO_ENTRY_PLUGIN, in, mid, out},
         std::string(STAND_IN_NO_ENTRY_PLUGIN) +
             ": cannot load the plug-in: the library exports no plug-in entry point"},
        {"entry point returns null",
         {"--plugin", STAND_IN_NULL_ENTRY_PLUGIN, in, mid, out},
         std::string(STAND_IN_NULL_ENTRY_PLUGIN) + ": the plug-in's entry point returned no effect"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        if (args[0] != "--plugin") {
            args.insert(args.begin(), {"--plugin", standIn});
        }
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err.rfind("keyhold-render: " + c.message, 0), 0u) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
        EXPECT_EQ(folder.entries(), before) << c.name;
    }
    EXPECT_EQ(readAudio(in).frames(), 4800u);
}

TEST(EndToEndStandIn, APlugInWithoutTheReplacingCallIsRefusedUnlessAddIsAsked) {
    TempFolder folder;
    writeAudio(folder.file("in.wav"), noise(2, 480));
    writePart(folder.file("part.mid"), Timing::Format0);
    const std::map<std::string, std::string> env{{"KEYHOLD_STAND_IN_NO_REPLACING", "1"}};
    const ToolRun refused = runTool(
        {"--plugin", STAND_IN_PLUGIN, folder.file("in.wav"), folder.file("part.mid"), folder.file("out.wav")},
        env);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, std::string("keyhold-render: ") + STAND_IN_PLUGIN +
                               ": has no replacing processing call (try --process add)\n");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.wav", "part.mid"}));
    const ToolRun added = runTool({"--plugin", STAND_IN_PLUGIN, "--process", "add", folder.file("in.wav"),
                                   folder.file("part.mid"), folder.file("out.wav")},
                                  env);
    EXPECT_EQ(added.exitCode, 0) << added.err;
}

TEST(EndToEndStandIn, UsageErrorsExitWithTwoAndAFailedRenderKeepsTheOldOutput) {
    const struct {
        std::vector<std::string> options;
        const char* message;
    } usages[] = {
        {{"--slope-ms", "4000"}, "--slope-ms: 4000 is out of range (0 to 3000)"},
        {{"--notes", "60-50"}, "--notes: 60-50 is an inverted range; give the lower end first (50-60)"},
        {{"--notes", "C4-B3"}, "--notes: C4-B3 is an inverted range; give the lower end first (B3-C4)"},
        {{"--jobs", "4"}, "--jobs sets how many renders of a batch run at once; it needs --batch"},
    };
    for (const auto& c : usages) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"a.wav", "b.mid", "c.wav"});
        const ToolRun usage = runTool(args);
        EXPECT_EQ(usage.exitCode, 2) << c.message;
        EXPECT_EQ(usage.err, std::string("keyhold-render: ") + c.message + "\n");
    }

    TempFolder folder;
    writeAudio(folder.file("in.wav"), noise(2, 480));
    writeText(folder.file("out.wav"), "an earlier render");
    writeText(folder.file("bad.mid"), "MThd");
    const ToolRun run = runTool(
        {"--plugin", STAND_IN_PLUGIN, folder.file("in.wav"), folder.file("bad.mid"), folder.file("out.wav")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(readText(folder.file("out.wav")), "an earlier render");
}

TEST(AudioWriter, AnUncommittedWriterLeavesNoFile) {
    TempFolder folder;
    {
        AudioWriter writer(folder.file("out.wav"), 48000);
        const float frames[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        writer.write(frames, 2);
        EXPECT_EQ(folder.entries().size(), 1u); // the temporary file
    }
    EXPECT_TRUE(folder.entries().empty());
}

TEST(EndToEndStandIn, InfoShowsWhatAHostSees) {
    const ToolRun run = runTool({"--info", "--plugin", STAND_IN_PLUGIN});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* line :
         {"name:           Stand-in\n", "vendor:         Test vendor\n", "product:        Test product\n",
          "vendor version: 7\n", "unique ID:      Stnd (0x53746E64)\n", "inputs:         2\n",
          "outputs:        2\n", "flags:          mono-capable replacing\n",
          "  receiveVstMidiEvent   1 (yes)\n", "  receiveVstEvents      -1 (no)\n", "parameters:     3\n",
          "  0: first = 0.250 units (value 0.250000)\n", "  2: third = 0.000 units (value 0.000000)\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "in:\n" << run.out;
    }
}

TEST(EndToEndStandIn, StatsReportTheSpeedAndPlotDrawsThePicture) {
    TempFolder folder;
    writeAudio(folder.file("in.wav"), noise(2, 48000));
    writePart(folder.file("part.mid"), Timing::Format0);
    const ToolRun run = runTool({"--plugin", STAND_IN_PLUGIN, "--stats", "--plot", folder.file("p.png"),
                                 folder.file("in.wav"), folder.file("part.mid"), folder.file("out.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readText(folder.file("p.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(run.out.rfind("48000 frames (1.000 s at 48000 Hz) in ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("x real time; 11 MIDI events sent, 1 at or after the end dropped; peak -6.0 "
                           "dBFS, 0 samples clipped\n"),
              std::string::npos)
        << run.out;
}

#ifdef KEYHOLD_PLUGIN
TEST(EndToEndKeyhold, InfoLoadsThePlugInBesideTheToolByDefault) {
    const ToolRun run = runTool({"--info"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* line :
         {"name:           Keyhold\n", "vendor:         Kestrelith\n", "product:        Brassmoor\n",
          "vendor version: 1\n", "unique ID:      Khld (0x4B686C64)\n", "inputs:         2\n",
          "outputs:        2\n", "  receiveVstEvents      1 (yes)\n", "  2in1out               -1 (no)\n",
          "  0: slope = 3.000 ms (value 0.031623)\n", "  2: floor = -oo dB (value 0.000000)\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "in:\n" << run.out;
    }
}
#endif

#ifdef KEYHOLD_PLUGIN
// Without a floor the gate's output does not depend on where blocks split the audio, so every block size,
// long ones included, must give the same samples.
TEST(EndToEndKeyhold, WithoutAFloorEveryBlockSizeGivesTheSameOutput) {
    TempFolder folder;
    writeAudio(folder.file("in.wav"), noise(2, 70001, 48000, 3));
    writePart(folder.file("part.mid"), Timing::TempoChanges);
    std::vector<float> first;
    for (const char* block : {"512", "1", "100", "16384", "16385", "65536"}) {
        const ToolRun run =
            runTool({"--block", block, "--slope-ms", "2", "--velocity-influence", "0.5", "--floor-db", "-inf",
                     folder.file("in.wav"), folder.file("part.mid"), folder.file("out.wav")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<float> samples = readAudio(folder.file("out.wav")).samples;
        if (first.empty()) {
            first = samples;
            EXPECT_GT(std::count_if(first.begin(), first.end(), [](float v) { return v != 0.0f; }),
                      static_cast<std::ptrdiff_t>(first.size() / 10));
            continue;
        }
        ASSERT_EQ(samples.size(), first.size()) << "block " << block;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            differing += samples[i] != first[i] ? 1 : 0; // == : a +0 and a -0 are the same silence
        }
        EXPECT_EQ(differing, 0u) << "block " << block;
    }
}
#endif

TEST(EndToEndStandIn, HelpStatesTheMidiRoundingRule) {
    const ToolRun run = runTool({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("a time exactly halfway between\ntwo samples goes to the later one"),
              std::string::npos)
        << run.out;
}

class Demo : public ::testing::TestWithParam<std::string> {};

TEST_P(Demo, WritesItsFourFiles) {
    TempFolder folder;
    const std::string target = folder.file("made/here");
    const ToolRun run = runTool({"--demo", target, "--plugin", GetParam()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio in = readAudio(target + "/demo-in.wav");
    const Audio out = readAudio(target + "/demo-out.wav");
    EXPECT_EQ(in.channels, 2);
    EXPECT_EQ(in.rate, 48000u);
    EXPECT_EQ(in.frames(), 8u * 48000u);
    EXPECT_EQ(out.frames(), in.frames());
    const SmfSequence part = readSmfFile(target + "/demo.mid");
    EXPECT_EQ(part.format, 1);
    EXPECT_GT(part.events.size(), 20u);
    const std::string png = readText(target + "/demo.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(static_cast<unsigned char>(png[18]) * 256 + static_cast<unsigned char>(png[19]), 1600); // width
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"made"});
}

INSTANTIATE_TEST_SUITE_P(Plugins, Demo, ::testing::ValuesIn(pluginsUnderTest()), [](const auto& info) {
    return info.index == 0 ? std::string("StandIn") : std::string("Keyhold");
});

} // namespace
} // namespace keyhold::render
