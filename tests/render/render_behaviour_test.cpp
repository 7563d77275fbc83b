// The built tool's behaviour around a render: signals end it cleanly, warnings tell what a silent failure
// would hide, the MIDI filters match in-process driving, batch renders equal single renders, the plug-in is
// found where it is installed, the picture copes with any sample, and errors are one printable line.
#include "render/midi_file_writer.h"
#include "render/progress_bar.h"
#include "render_test_support.h"

#include "keyhold/install_dirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace keyhold::render {
namespace {

using namespace keyhold::render::testing;

SmfWriter noNotes() {
    SmfWriter part(0, 480);
    part.addTrack();
    return part;
}

bool hasHiddenEntry(const TempFolder& folder) {
    for (const std::string& name : folder.entries()) {
        if (name[0] == '.') {
            return true;
        }
    }
    return false;
}

// Every signal that would end the process removes the output's and the picture's temporary files and keeps
// the earlier files.
TEST(Signals, EachEndsTheRenderWith128PlusTheSignalAndLeavesNoTemporaryFile) {
    const std::pair<int, std::string> signals[] = {
        {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
        {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"},
        {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGPROF, "SIGPROF"}, {SIGRTMIN + 3, "SIGRTMIN+3"},
    };
    for (const auto& [number, name] : signals) {
        TempFolder folder;
        writeAudio(folder.file("in.wav"), noise(2, 48000 * 4));
        noNotes().writeFile(folder.file("part.mid"));
        writeText(folder.file("out.wav"), "an earlier render");
        writeText(folder.file("p.png"), "an earlier picture");
        TempFolder logs;
        RunningTool tool({"--plugin", STAND_IN_PLUGIN, "--block", "64", "--plot", folder.file("p.png"),
                          folder.file("in.wav"), folder.file("part.mid"), folder.file("out.wav")},
                         logs.path(), {{"KEYHOLD_STAND_IN_SLOW_US", "2000"}});
        // The hidden temporary files show that the render is under way.
        for (int i = 0; i < 500 && folder.entries().size() < 6; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(hasHiddenEntry(folder)) << name;
        tool.signal(number);
        EXPECT_EQ(tool.wait(), 128 + number) << name;
        EXPECT_EQ(tool.err(), "keyhold-render: interrupted by " + name + "\n");
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.wav", "out.wav", "p.png", "part.mid"}))
            << name;
        EXPECT_EQ(readText(folder.file("out.wav")), "an earlier render");
        EXPECT_EQ(readText(folder.file("p.png")), "an earlier picture");
    }
}

TEST(Signals, AReaderThatGoesAwayEndsTheRenderWithSigpipe) {
    TempFolder folder;
    writeAudio(folder.file("in.wav"), noise(2, 48000 * 4));
    noNotes().writeFile(folder.file("part.mid"));
    const std::string command = "set -o pipefail; '" + std::string(KEYHOLD_RENDER_EXE) + "' --plugin '" +
                                STAND_IN_PLUGIN + "' '" + folder.file("in.wav") + "' '" +
                                folder.file("part.mid") + "' - 2>'" + folder.file("err") +
                                "' | head -c 1000 >/dev/null";
    const int status = std::system(("bash -c \"" + command + "\"").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
    EXPECT_EQ(readText(folder.file("err")), "keyhold-render: interrupted by SIGPIPE\n");
}

// A stereo input of 0.25 everywhere, and parts that make the stand-in's output known: level velocity / 127
// on the left, half that on the right.
class Warnings : public ::testing::Test {
protected:
    void SetUp() override {
        Audio audio;
        audio.samples.assign(2 * 4800, 0.25f);
        writeAudio(folder.file("in.wav"), audio);
    }
    ToolRun render(const SmfWriter& part, const std::string& output, std::vector<std::string> options = {}) {
        part.writeFile(folder.file("part.mid"));
        std::vector<std::string> args{"--plugin", STAND_IN_PLUGIN};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {folder.file("in.wav"), folder.file("part.mid"), folder.file(output)});
        return runTool(args);
    }
    TempFolder folder;
};

SmfWriter fullVelocityNote() {
    SmfWriter part(0, 480); // 50 samples a tick
    SmfTrackWriter& track = part.addTrack();
    track.noteOn(0, 0, 60, 127);
    track.noteOff(96, 0, 60); // 4800: at the end, not inside
    return part;
}

// Over full scale every output type gets one peak line, and those that clip also the count of clipped
// samples.
TEST_F(Warnings, APeakAboveFullScaleIsSaidForEveryOutputType) {
    // +12 dB makes the left 0.25 x 3.98 = 0.995 (under full scale) and +14 dB makes it 1.25 (+2.0 dBFS).
    const std::string over = ": peak +2.0 dBFS, above full scale";
    const std::string advice =
        "; overlapping notes add up: lower --gain, or use --normalize or --merge-notes\n";
    const struct {
        std::string output;
        std::vector<std::string> options;
        std::string line; // after "keyhold-render: warning: " and the output's name; empty: none
    } cases[] = {
        {"out.wav", {"--gain", "14"}, over + advice},
        {"out.caf", {"--gain", "14"}, over + advice},
        {"double.wav", {"--gain", "14", "--encoding", "double"}, over + advice},
        {"out.flac", {"--gain", "14"}, over + " (4800 samples clipped)" + advice},
        {"pcm16.wav", {"--gain", "14", "--encoding", "pcm16"}, over + " (4800 samples clipped)" + advice},
        {"out.ogg", {"--gain", "14"}, over + " (4800 samples clipped)" + advice},
        {"under.flac", {"--gain", "12"}, ""},
        {"under.wav", {"--gain", "12"}, ""},
        {"norm.flac", {"--gain", "14", "--normalize"}, ""},
        {"quiet.wav", {"--gain", "14", "-q"}, ""},
    };
    const std::string dropped =
        "keyhold-render: warning: 1 MIDI events at or after the end of the audio (0.100 s) were not sent\n";
    for (const auto& c : cases) {
        const ToolRun run = render(fullVelocityNote(), c.output, c.options);
        ASSERT_EQ(run.exitCode, 0) << c.output << ": " << run.err;
        const bool quiet = c.options.back() == "-q";
        EXPECT_EQ(run.err,
                  (c.line.empty() ? "" : "keyhold-render: warning: " + folder.file(c.output) + c.line) +
                      (quiet ? "" : dropped))
            << c.output;
    }
    // Normalised, the peak sits at -0.1 dBFS.
    const Audio normalised = readAudio(folder.file("norm.flac"));
    const float peak = *std::max_element(normalised.samples.begin(), normalised.samples.end());
    EXPECT_NEAR(20 * std::log10(peak), -0.1, 0.01);

    // --stats gives the peak and the clipped samples in text as in JSON.
    for (const auto& [output, clipped] : {std::pair{"out.wav", "0"}, std::pair{"out.flac", "4800"}}) {
        const ToolRun text = render(fullVelocityNote(), output, {"--gain", "14", "-q", "--stats"});
        EXPECT_NE(text.out.find(std::string("; peak +2.0 dBFS, ") + clipped + " samples clipped\n"),
                  std::string::npos)
            << text.out;
        const ToolRun json = render(fullVelocityNote(), output, {"--gain", "14", "-q", "--stats", "--json"});
        EXPECT_NE(json.out.find(std::string("\"peak_dbfs\": 1.9588, \"clipped_samples\": ") + clipped + "}"),
                  std::string::npos)
            << json.out;
    }
}

TEST_F(Warnings, NoNoteInsideTheAudioIsSaid) {
    SmfWriter late(0, 480);
    SmfTrackWriter& track = late.addTrack();
    track.noteOn(200, 0, 60, 100); // 10000 samples: after the 4800 of the audio
    track.noteOff(300, 0, 60);
    const ToolRun run = render(late, "out.wav");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(
        run.err,
        "keyhold-render: warning: no note falls inside the audio (0.100 s; the first note is at 0.208 s); "
        "the output is the floor alone\n"
        "keyhold-render: warning: 2 MIDI events at or after the end of the audio (0.100 s) were not sent\n");
    const ToolRun empty = render(noNotes(), "out.wav");
    EXPECT_EQ(
        empty.err,
        "keyhold-render: warning: no note in the MIDI file opens the gate; the output is the floor alone\n");
    const ToolRun quiet = render(late, "out.wav", {"-q"});
    EXPECT_EQ(quiet.err, "");
}

// Three tracks on several channels and notes; each filter's output must equal in-process driving of the
// events it keeps.
TEST(MidiFilters, ChannelTrackAndNoteFiltersMatchInProcessDriving) {
    TempFolder folder;
    const Audio input = noise(2, 6000, 48000, 5);
    writeAudio(folder.file("in.wav"), input);
    struct Note {
        int track, channel, note, on, off; // ticks of 50 samples
    };
    const Note notes[] = {{0, 0, 60, 0, 20},  {0, 9, 36, 5, 30},  {1, 1, 64, 10, 50},
                          {1, 0, 30, 40, 70}, {2, 9, 80, 60, 90}, {2, 2, 67, 75, 110}};
    SmfWriter writer(1, 480);
    std::vector<SmfTrackWriter*> tracks;
    for (int t = 0; t < 3; ++t) {
        tracks.push_back(&writer.addTrack());
    }
    for (const Note& n : notes) {
        SmfTrackWriter& track = *tracks[static_cast<std::size_t>(n.track)];
        track.noteOn(static_cast<std::uint64_t>(n.on), n.channel, n.note, 90 + n.track);
        track.noteOff(static_cast<std::uint64_t>(n.off), n.channel, n.note);
    }
    writer.writeFile(folder.file("part.mid"));

    struct Case {
        std::vector<std::string> options;
        std::function<bool(const Note&)> keeps;
    };
    const Case cases[] = {
        {{}, [](const Note&) { return true; }},
        {{"--channel", "10"}, [](const Note& n) { return n.channel == 9; }},
        {{"--channel", "1,3-9"},
         [](const Note& n) { return n.channel == 0 || (n.channel >= 2 && n.channel <= 8); }},
        {{"--track", "2"}, [](const Note& n) { return n.track == 1; }},
        {{"--notes", "40-70"}, [](const Note& n) { return n.note >= 40 && n.note <= 70; }},
        {{"--track", "1,3", "--channel", "10", "--notes", "0-40"},
         [](const Note& n) { return n.track != 1 && n.channel == 9 && n.note <= 40; }},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::pair<int, int>, SampleEvent>> timed; // (tick, track) for the file's order
        for (const Note& n : notes) {
            if (!c.keeps(n)) {
                continue;
            }
            const auto status = static_cast<std::uint8_t>(n.channel);
            timed.push_back({{n.on, n.track},
                             {n.on * 50,
                              {static_cast<std::uint8_t>(0x90 | status), static_cast<std::uint8_t>(n.note),
                               static_cast<std::uint8_t>(90 + n.track)}}});
            if (n.off * 50 < 6000) {
                timed.push_back(
                    {{n.off, n.track},
                     {n.off * 50,
                      {static_cast<std::uint8_t>(0x80 | status), static_cast<std::uint8_t>(n.note), 0}}});
            }
        }
        std::stable_sort(timed.begin(), timed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<SampleEvent> events;
        for (const auto& entry : timed) {
            events.push_back(entry.second);
        }
        std::vector<std::string> args{"--plugin", STAND_IN_PLUGIN, "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {folder.file("in.wav"), folder.file("part.mid"), folder.file("out.wav")});
        const ToolRun run = runTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<float> expected = driveInProcess(STAND_IN_PLUGIN, input, events, 512, false, {});
        EXPECT_EQ(readAudio(folder.file("out.wav")).samples, expected) << ::testing::PrintToString(c.options);
    }
}

// A chord pad on channel 1, a second pad on channel 2 that all-notes-off cuts, and drums on channel 10, in
// three tracks, some notes running into the next at one tick and one past the end. Under --merge-notes the
// output must equal in-process driving of the keys worked out here from the sample ranges in which any kept
// note is held.
TEST(MergedNotes, OneKeyWhileAnyKeptNoteIsHeldOnChordsAndDrums) {
    std::vector<std::string> plugins{STAND_IN_PLUGIN};
#ifdef KEYHOLD_PLUGIN
    plugins.push_back(KEYHOLD_PLUGIN);
#endif
    constexpr std::int64_t kFrames = 12000; // 240 ticks of 50 samples
    TempFolder folder;
    const Audio input = noise(2, kFrames, 48000, 9);
    writeAudio(folder.file("in.wav"), input);
    struct Note {
        int track, channel, note, velocity, on, off; // ticks
    };
    const Note notes[] = {
        {0, 0, 60, 100, 0, 40},    {0, 0, 64, 80, 0, 40},    {0, 0, 67, 60, 10, 60},
        {0, 0, 72, 120, 60, 90},   {0, 0, 65, 70, 230, 300}, {1, 1, 48, 50, 100, 130},
        {1, 1, 55, 90, 100, 140},  {1, 1, 52, 70, 120, 150}, {2, 9, 36, 127, 30, 32},
        {2, 9, 42, 40, 30, 31},    {2, 9, 38, 90, 31, 33},   {2, 9, 36, 64, 70, 72},
        {2, 9, 42, 100, 160, 161}, {2, 9, 38, 30, 161, 163}, {2, 9, 36, 110, 200, 202},
    };
    const struct { int track, channel, tick; } allNotesOff = {1, 1, 145};
    SmfWriter writer(1, 480);
    std::vector<SmfTrackWriter*> tracks;
    for (int t = 0; t < 3; ++t) {
        tracks.push_back(&writer.addTrack());
    }
    for (const Note& n : notes) { // at one tick a note ends before the next starts
        tracks[static_cast<std::size_t>(n.track)]->noteOff(static_cast<std::uint64_t>(n.off), n.channel,
                                                           n.note);
    }
    for (const Note& n : notes) {
        tracks[static_cast<std::size_t>(n.track)]->noteOn(static_cast<std::uint64_t>(n.on), n.channel, n.note,
                                                          n.velocity);
        tracks[static_cast<std::size_t>(n.track)]->channel(
            static_cast<std::uint64_t>(n.on) + 1, static_cast<std::uint8_t>(0xE0 | n.channel), 0, 70);
    }
    tracks[1]->channel(static_cast<std::uint64_t>(allNotesOff.tick), 0xB1, 123, 0);
    writer.writeFile(folder.file("part.mid"));

    struct Case {
        std::vector<std::string> options;
        std::function<bool(int track, int channel)> keepsMessage;
        std::function<bool(int note)> keepsNote;
    };
    const auto everyNote = [](int) { return true; };
    const Case cases[] = {
        {{}, [](int, int) { return true; }, everyNote},
        {{"--channel", "10"}, [](int, int channel) { return channel == 9; }, everyNote},
        {{"--channel", "1-2"}, [](int, int channel) { return channel < 2; }, everyNote},
        {{"--track", "2,3"}, [](int track, int) { return track >= 1; }, everyNote},
        {{"--notes", "C2-D2,C4,E4,G4"},
         [](int, int) { return true; },
         [](int note) { return (note >= 36 && note <= 38) || note == 60 || note == 64 || note == 67; }},
        {{"--track", "1", "--notes", "E4-C5"},
         [](int track, int) { return track == 0; },
         [](int note) { return note >= 64 && note <= 72; }},
    };
    for (const std::string& plugin : plugins) {
        for (const Case& c : cases) {
            SCOPED_TRACE(plugin + " " + ::testing::PrintToString(c.options));
            // Each kept note holds [on, off) in samples, cut short by a kept all-notes-off.
            const bool cutKept = c.keepsMessage(allNotesOff.track, allNotesOff.channel);
            const std::int64_t cut = allNotesOff.tick * 50;
            std::vector<int> held(kFrames, 0);
            std::vector<int> loudestStart(kFrames, 0);
            const Note* first = nullptr;
            for (const Note& n : notes) {
                if (!c.keepsMessage(n.track, n.channel) || !c.keepsNote(n.note)) {
                    continue;
                }
                if (first == nullptr || n.on < first->on || (n.on == first->on && n.track < first->track)) {
                    first = &n;
                }
                std::int64_t end = std::min<std::int64_t>(n.off * 50, kFrames);
                if (cutKept && n.on * 50 < cut) {
                    end = std::min(end, cut);
                }
                for (std::int64_t i = n.on * 50; i < end; ++i) {
                    ++held[static_cast<std::size_t>(i)];
                }
                loudestStart[static_cast<std::size_t>(n.on * 50)] =
                    std::max(loudestStart[static_cast<std::size_t>(n.on * 50)], n.velocity);
            }
            ASSERT_NE(first, nullptr);
            const auto channel = static_cast<std::uint8_t>(first->channel);
            const auto key = static_cast<std::uint8_t>(first->note);
            std::vector<SampleEvent> events;
            for (std::int64_t i = 0; i < kFrames; ++i) {
                const bool before = i > 0 && held[static_cast<std::size_t>(i - 1)] > 0;
                const bool now = held[static_cast<std::size_t>(i)] > 0;
                if (now && !before) {
                    events.push_back(
                        {i,
                         {static_cast<std::uint8_t>(0x90 | channel), key,
                          static_cast<std::uint8_t>(loudestStart[static_cast<std::size_t>(i)])}});
                } else if (before && !now) {
                    events.push_back(
                        cutKept && i == cut
                            ? SampleEvent{i, {static_cast<std::uint8_t>(0xB0 | channel), 123, 0}}
                            : SampleEvent{i, {static_cast<std::uint8_t>(0x80 | channel), key, 0}});
                }
            }
            std::vector<std::string> args{
                "--plugin", plugin, "-q", "--merge-notes", "--velocity-influence", "1", "--stats", "--json"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.insert(args.end(), {folder.file("in.wav"), folder.file("part.mid"), folder.file("out.wav")});
            const ToolRun run = runTool(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(run.out.find("\"events_sent\": " + std::to_string(events.size()) + ","),
                      std::string::npos)
                << run.out;
            const std::vector<float> expected =
                driveInProcess(plugin, input, events, 512, false, {std::nullopt, 1.0f, std::nullopt});
            const std::vector<float> output = readAudio(folder.file("out.wav")).samples;
            EXPECT_EQ(output, expected);
            // One key at a time: the gate never lifts the input above itself.
            for (std::size_t i = 0; i < output.size(); ++i) {
                ASSERT_LE(std::fabs(output[i]), std::fabs(input.samples[i])) << i;
            }
        }
    }
}

TEST(Batch, OutputsEqualSingleRendersBitForBit) {
    std::vector<std::string> plugins{STAND_IN_PLUGIN};
#ifdef KEYHOLD_PLUGIN
    plugins.push_back(KEYHOLD_PLUGIN);
#endif
    TempFolder folder;
    for (const std::string& plugin : plugins) {
        std::vector<std::string> batch{"--plugin", plugin, "--batch", "--jobs", "3", "--slope-ms", "5"};
        for (int i = 0; i < 5; ++i) {
            const std::string n = std::to_string(i);
            writeAudio(folder.file("in" + n + ".wav"),
                       noise(1 + i % 2, 3000 + 997 * static_cast<std::size_t>(i), 44100,
                             static_cast<std::uint32_t>(i)));
            SmfWriter part(0, 96);
            SmfTrackWriter& track = part.addTrack();
            track.noteOn(static_cast<std::uint64_t>(i), 0, 60, 30 + 20 * i);
            track.noteOff(static_cast<std::uint64_t>(40 + i), 0, 60); // after the end: a warning
            part.writeFile(folder.file("part" + n + ".mid"));
            const ToolRun single =
                runTool({"--plugin", plugin, "-q", "--slope-ms", "5", folder.file("in" + n + ".wav"),
                         folder.file("part" + n + ".mid"), folder.file("single" + n + ".flac")});
            ASSERT_EQ(single.exitCode, 0) << single.err;
            batch.insert(batch.end(), {folder.file("in" + n + ".wav"), folder.file("part" + n + ".mid"),
                                       folder.file("batch" + n + ".flac")});
        }
        const ToolRun run = runTool(batch);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.rfind("batch: 5 of 5 rendered (", 0), 0u) << run.out;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 5) << run.err;
        for (int i = 0; i < 5; ++i) {
            const std::string n = std::to_string(i);
            EXPECT_EQ(readText(folder.file("batch" + n + ".flac")),
                      readText(folder.file("single" + n + ".flac")))
                << plugin << " " << i;
            EXPECT_NE(run.err.find("keyhold-render: warning: " + folder.file("batch" + n + ".flac") +
                                   ": 1 MIDI events at or after the end"),
                      std::string::npos)
                << run.err;
        }
    }

    // One bad triple fails alone: its line, the others rendered, exit 1.
    std::vector<std::string> mixed{"--plugin",
                                   STAND_IN_PLUGIN,
                                   "--batch",
                                   "-q",
                                   folder.file("in0.wav"),
                                   folder.file("none.mid"),
                                   folder.file("x.wav"),
                                   folder.file("in1.wav"),
                                   folder.file("part1.mid"),
                                   folder.file("y.wav")};
    const ToolRun partly = runTool(mixed);
    EXPECT_EQ(partly.exitCode, 1);
    EXPECT_EQ(partly.err, "keyhold-render: " + folder.file("none.mid") +
                              ": cannot open MIDI file: No such file or directory\n");
    EXPECT_EQ(partly.out.rfind("batch: 1 of 2 rendered", 0), 0u) << partly.out;
    EXPECT_EQ(readAudio(folder.file("y.wav")).frames(), 3997u);

    const ToolRun twice = runTool({"--plugin", STAND_IN_PLUGIN, "--batch", folder.file("in0.wav"),
                                   folder.file("part0.mid"), folder.file("z.wav"), folder.file("in1.wav"),
                                   folder.file("part1.mid"), folder.file("z.wav")});
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_EQ(twice.err,
              "keyhold-render: " + folder.file("z.wav") + ": is the output of two renders in the batch\n");
}

TEST(PluginLookup, BesideTheToolThenTheVstPathsAndPluginWins) {
    TempFolder root;
    for (const char* sub : {"bin", "vst", "lxvst", "home", "home/.vst"}) {
        ::mkdir(root.file(sub).c_str(), 0755);
    }
    const std::string tool = root.file("bin/keyhold-render");
    writeText(tool, readText(KEYHOLD_RENDER_EXE));
    ::chmod(tool.c_str(), 0755);
    auto info = [&](const std::map<std::string, std::string>& env, std::vector<std::string> extra = {}) {
        std::string command = "env -u VST_PATH -u LXVST_PATH";
        for (const auto& [name, value] : env) {
            command += " '" + name + "=" + value + "'";
        }
        command += " '" + tool + "' --info";
        for (const std::string& word : extra) {
            command += " '" + word + "'";
        }
        command += " 2>&1";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
                out.append(buffer, got);
            }
            ::pclose(pipe);
        }
        return out;
    };
    auto library = [](const std::string& out) {
        const std::size_t start = out.find("library:        ");
        return start == std::string::npos ? out : out.substr(start + 16, out.find('\n', start) - start - 16);
    };
    const std::string standIn = readText(STAND_IN_PLUGIN);
    const std::map<std::string, std::string> env{{"HOME", root.file("home")},
                                                 {"VST_PATH", root.file("none") + ":" + root.file("vst")},
                                                 {"LXVST_PATH", root.file("lxvst")}};
    // Each copy placed, from the last place looked in to the first; each time the newest copy is found.
    writeText(root.file("home/.vst/Keyhold.so"), standIn);
    EXPECT_EQ(library(info(env)), root.file("home/.vst/Keyhold.so"));
    writeText(root.file("lxvst/Keyhold.so"), standIn);
    EXPECT_EQ(library(info(env)), root.file("lxvst/Keyhold.so"));
    writeText(root.file("vst/Keyhold.so"), standIn);
    EXPECT_EQ(library(info(env)), root.file("vst/Keyhold.so"));
    // Where the install puts the plug-in next to bin/, named without the "..".
    ::mkdir(root.file("lib").c_str(), 0755);
    ::mkdir(root.file("bin/" KEYHOLD_VST2_DIR_FROM_BIN).c_str(), 0755);
    writeText(root.file("bin/" KEYHOLD_VST2_DIR_FROM_BIN "/Keyhold.so"), standIn);
    EXPECT_EQ(library(info(env)), root.file("lib/vst/Keyhold.so"));
    writeText(root.file("bin/Keyhold.so"), standIn);
    EXPECT_EQ(library(info(env)), root.file("bin/Keyhold.so"));
    EXPECT_EQ(library(info(env, {"--plugin", root.file("vst/Keyhold.so")})), root.file("vst/Keyhold.so"));
}

TEST(Picture, AnySampleValueIsDrawnWithoutStalling) {
    TempFolder folder;
    Audio audio = noise(2, 48000);
    for (std::size_t i = 0; i < audio.samples.size(); i += 37) { // in every column of the picture
        audio.samples[i] = i % 3 == 0 ? INFINITY : (i % 3 == 1 ? -INFINITY : NAN);
    }
    audio.samples[5] = 3e38f;
    writeAudio(folder.file("in.wav"), audio);
    SmfWriter part(0, 480);
    part.addTrack().noteOn(0, 0, 60, 127);
    part.writeFile(folder.file("part.mid"));
    const ToolRun run = runTool({"--plugin", STAND_IN_PLUGIN, "-q", "--plot", folder.file("p.png"),
                                 folder.file("in.wav"), folder.file("part.mid"), folder.file("out.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readText(folder.file("p.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(Errors, AreOneLineOfPrintableText) {
    TempFolder folder;
    writeAudio(folder.file("in.wav"), noise(2, 480));
    const std::string odd = folder.file("bad\nname\x1b[2J\xff.mid");
    const ToolRun run =
        runTool({"--plugin", STAND_IN_PLUGIN, folder.file("in.wav"), odd, folder.file("out.wav")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "keyhold-render: " + folder.file("bad\\x0Aname\\x1B[2J\\xFF.mid") +
                           ": cannot open MIDI file: No such file or directory\n");

    // An MPEG frame header before noise: the decoder's own notes on standard error are not let through.
    std::string mpeg("\xff\xfb\x90\x00", 4);
    std::uint32_t state = 7;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1664525u + 1013904223u;
        mpeg += static_cast<char>(state >> 24);
    }
    writeText(folder.file("bad.mp3"), mpeg);
    SmfWriter part(0, 480);
    part.addTrack();
    part.writeFile(folder.file("part.mid"));
    const ToolRun decoder = runTool(
        {"--plugin", STAND_IN_PLUGIN, folder.file("bad.mp3"), folder.file("part.mid"), folder.file("o.wav")});
    EXPECT_EQ(decoder.exitCode, 1);
    EXPECT_EQ(
        decoder.err.rfind("keyhold-render: " + folder.file("bad.mp3") + ": not a readable audio file", 0), 0u)
        << decoder.err;
    EXPECT_EQ(std::count(decoder.err.begin(), decoder.err.end(), '\n'), 1) << decoder.err;

    // A device that refuses every write: libpng's own message stays out, the tool's one line says it.
    if (::access("/dev/full", W_OK) == 0) {
        writeAudio(folder.file("in.wav"), noise(2, 48000));
        const ToolRun picture =
            runTool({"--plugin", STAND_IN_PLUGIN, "-q", "--plot", "/dev/full", folder.file("in.wav"),
                     folder.file("part.mid"), folder.file("o.wav")});
        EXPECT_EQ(picture.exitCode, 1);
        EXPECT_EQ(picture.err, "keyhold-render: /dev/full: cannot write the picture\n");
        const ToolRun audio = runTool(
            {"--plugin", STAND_IN_PLUGIN, "-q", folder.file("in.wav"), folder.file("part.mid"), "/dev/full"});
        EXPECT_EQ(audio.exitCode, 1);
        EXPECT_EQ(audio.err, "keyhold-render: /dev/full: write error: No space left on device\n");
    }
}

TEST(Memory, FollowsTheRenderNotTheMidiFile) {
    // About 30 MB of MIDI events, all after one second of audio: none is kept.
    TempFolder folder;
    writeAudio(folder.file("in.wav"), noise(2, 48000));
    std::vector<std::uint8_t> body;
    body.reserve(31u << 20);
    body.insert(body.end(), {0x88, 0x00, 0x90, 60, 100}); // 1024 ticks, two seconds at 256 a quarter
    for (int i = 0; i < 10'000'000; ++i) {
        body.insert(body.end(), {0x00, 60, static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 100)});
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::string file("MThd\0\0\0\x06\0\0\0\x01\x01\x00"
                     "MTrk",
                     18);
    for (int shift = 24; shift >= 0; shift -= 8) {
        file += static_cast<char>((body.size() >> shift) & 0xFF);
    }
    file.append(reinterpret_cast<const char*>(body.data()), body.size());
    writeText(folder.file("huge.mid"), file);
    const ToolRun run = runTool({"--plugin", STAND_IN_PLUGIN, folder.file("in.wav"), folder.file("huge.mid"),
                                 folder.file("out.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
#ifndef __SANITIZE_ADDRESS__ // the sanitizer's shadow and quarantine make the figure meaningless
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    // The file itself is held once (30 MB); its 10 million events kept would take over 300 MB more.
    EXPECT_LT(usage.ru_maxrss, 150 * 1024) << "kB";
#endif
    EXPECT_NE(run.err.find("10000001 MIDI events at or after the end"), std::string::npos) << run.err;
}

TEST(ProgressBar, FitsTheTerminalWidth) {
    for (int columns : {1, 5, 12, 20, 30, 40, 45, 60, 80, 200}) {
        for (int percent : {0, 42, 100}) {
            const std::string line = ProgressBar::line(percent, columns, percent > 50 ? 1234.5 : 3.25, 4000);
            EXPECT_LT(static_cast<int>(line.size()), columns) << columns;
            if (columns >= 5) {
                EXPECT_NE(line.find(std::to_string(percent) + "%"), std::string::npos)
                    << columns << ": " << line;
            }
        }
    }
    EXPECT_EQ(ProgressBar::line(50, 80), "rendering [####################....................]  50%");
    EXPECT_EQ(ProgressBar::line(50, 80, 85.2, 7.4),
              "rendering [##################..................]  50%  85x real time, 0:08 left");
    EXPECT_EQ(ProgressBar::line(10, 80, 2.46, 4000),
              "rendering [###.............................]  10%  2.5x real time, 1:06:40 left");
    EXPECT_EQ(ProgressBar::line(50, 40, 85.2, 7.4), "rendering [###########...........]  50%");
}

// On a terminal the running render shows its bar with the speed and the time left, and clears it at the end.
TEST(ProgressBar, ShowsTheSpeedAndTheTimeLeftOnATerminal) {
    TempFolder folder;
    writeAudio(folder.file("in.wav"), noise(2, 48000 * 2));
    SmfWriter part(0, 480);
    part.addTrack().noteOn(0, 0, 60, 100);
    part.writeFile(folder.file("part.mid"));
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    TempFolder logs; // the tool's standard error is opened through this name: the terminal's other end
    ASSERT_EQ(::symlink(::ptsname(terminal), logs.file("tool.err").c_str()), 0);
    std::string shown;
    std::thread reader([&] {
        char buffer[512];
        for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
            shown.append(buffer, static_cast<std::size_t>(got));
        }
    });
    RunningTool tool(
        {"--plugin", STAND_IN_PLUGIN, folder.file("in.wav"), folder.file("part.mid"), folder.file("out.wav")},
        logs.path(), {{"KEYHOLD_STAND_IN_SLOW_US", "5000"}});
    EXPECT_EQ(tool.wait(), 0);
    reader.join(); // the read fails once no process holds the terminal's other end
    ::close(terminal);
    EXPECT_NE(shown.find("\rrendering ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("x real time, 0:0"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left\033[K"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;
}

TEST(Json, StatsAndInfoAreOneObjectEach) {
    TempFolder folder;
    writeAudio(folder.file("in.wav"), noise(2, 4800));
    SmfWriter part(0, 480);
    part.addTrack().noteOn(0, 0, 60, 127);
    part.writeFile(folder.file("part.mid"));
    const ToolRun stats = runTool({"--plugin", STAND_IN_PLUGIN, "--stats", "--json", "--gain", "-6",
                                   folder.file("in.wav"), folder.file("part.mid"), folder.file("out.wav")});
    ASSERT_EQ(stats.exitCode, 0) << stats.err;
    EXPECT_EQ(stats.out.rfind("{\"output\": \"" + folder.file("out.wav") +
                                  "\", \"frames\": 4800, \"sample_rate\": 48000, \"audio_seconds\": 0.1, ",
                              0),
              0u)
        << stats.out;
    for (const char* field :
         {"\"events_sent\": 1, \"events_dropped\": 0, \"notes_sent\": 1, \"gain_db\": -6, ",
          "\"clipped_samples\": 0}\n"}) {
        EXPECT_NE(stats.out.find(field), std::string::npos) << field << " in " << stats.out;
    }
    const ToolRun info = runTool({"--info", "--json", "--plugin", STAND_IN_PLUGIN});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    for (const char* field : {"\"name\": \"Stand-in\"", "\"unique_id\": \"Stnd\"", "\"inputs\": 2",
                              "\"flags\": [\"mono-capable\", \"replacing\"]", "\"receiveVstMidiEvent\": 1",
                              "{\"index\": 0, \"name\": \"first\", \"display\": \"0.250\", \"label\": "
                              "\"units\", \"value\": 0.25}"}) {
        EXPECT_NE(info.out.find(field), std::string::npos) << field << " in " << info.out;
    }
    EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 1);
}

TEST(CommandLine, TheManualPageDescribesEveryOptionOfTheHelp) {
    const std::string help = runTool({"--help"}).out;
    const std::string page = readText(KEYHOLD_RENDER_MAN_PAGE);
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find(std::string("\"Keyhold ") + KEYHOLD_VERSION_TEXT + "\""), std::string::npos);
    std::size_t options = 0;
    for (std::size_t at = help.find("  --"); at != std::string::npos; at = help.find("  --", at + 1)) {
        const std::string option = help.substr(at + 2, help.find_first_of(" \n", at + 2) - at - 2);
        std::string escaped; // roff writes each hyphen as \-
        for (char c : option) {
            escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        }
        const bool described = page.find(".B " + escaped) != std::string::npos ||
                               page.find(".BI " + escaped) != std::string::npos ||
                               page.find(".BR " + escaped) != std::string::npos;
        EXPECT_TRUE(described) << option;
        ++options;
    }
    EXPECT_GT(options, 20u);
}

TEST(CommandLine, VersionIsTheProjectVersion) {
    const ToolRun run = runTool({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string("keyhold-render ") + KEYHOLD_VERSION_TEXT + "\n");
}

} // namespace
} // namespace keyhold::render
