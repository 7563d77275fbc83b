// Options in the user's units become the plug-in's normalised values; bad values are refused clearly.
#include "render/command_line.h"
#include "render/render_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace keyhold::render {
namespace {

using Args = std::vector<std::string>;

Args withFiles(Args options) {
    options.insert(options.end(), {"in.wav", "part.mid", "out.wav"});
    return options;
}

TEST(CommandLine, ConvertsParametersToNormalisedValues) {
    struct Case {
        Args options;
        float slope, velocity, floor; // NAN: not set
    };
    const Case cases[] = {
        {{"--slope-ms", "3000"}, 1.0f, NAN, NAN},
        {{"--slope-ms", "0"}, 0.0f, NAN, NAN},
        {{"--slope-ms=750"}, 0.5f, NAN, NAN},
        {{"--slope-ms", "3"}, static_cast<float>(std::sqrt(0.001)), NAN, NAN},
        {{"--velocity-influence", "0.25"}, NAN, 0.25f, NAN},
        {{"--floor-db", "0"}, NAN, NAN, 1.0f},
        {{"--floor-db", "-60"}, NAN, NAN, 0.1f},
        {{"--floor-db", "-18.0618"}, NAN, NAN, static_cast<float>(std::pow(10.0, -18.0618 / 60))},
        {{"--floor-db", "-inf"}, NAN, NAN, 0.0f},
        {{"--floor-db=-oo"}, NAN, NAN, 0.0f},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(withFiles(c.options));
        const std::string name = c.options[0];
        EXPECT_EQ(line.slope.has_value(), !std::isnan(c.slope)) << name;
        EXPECT_EQ(line.velocityInfluence.has_value(), !std::isnan(c.velocity)) << name;
        EXPECT_EQ(line.floor.has_value(), !std::isnan(c.floor)) << name;
        if (line.slope) {
            EXPECT_FLOAT_EQ(*line.slope, c.slope) << name;
        }
        if (line.velocityInfluence) {
            EXPECT_FLOAT_EQ(*line.velocityInfluence, c.velocity) << name;
        }
        if (line.floor) {
            EXPECT_FLOAT_EQ(*line.floor, c.floor) << name;
        }
    }
}

TEST(CommandLine, ReadsActionsFilesAndDefaults) {
    const CommandLine plain = parseCommandLine(withFiles({}));
    EXPECT_EQ(plain.action, CommandLine::Action::Render);
    EXPECT_EQ(plain.input, "in.wav");
    EXPECT_EQ(plain.midi, "part.mid");
    EXPECT_EQ(plain.output, "out.wav");
    EXPECT_EQ(plain.blockSize, 512);
    EXPECT_EQ(plain.mode, ProcessMode::Replace);
    EXPECT_FALSE(plain.slope || plain.velocityInfluence || plain.floor);

    const CommandLine tuned = parseCommandLine(withFiles(
        {"--block", "65536", "--process", "add", "--plugin", "x.so", "--plot", "p.png", "--stats"}));
    EXPECT_EQ(tuned.blockSize, 65536);
    EXPECT_EQ(tuned.mode, ProcessMode::Add);
    EXPECT_EQ(tuned.plugin, "x.so");
    EXPECT_EQ(tuned.plotPath, "p.png");
    EXPECT_TRUE(tuned.stats);

    EXPECT_EQ(parseCommandLine({"--demo"}).demoFolder, "demo");
    EXPECT_EQ(parseCommandLine({"--demo", "out/here"}).demoFolder, "out/here");
    EXPECT_EQ(parseCommandLine({"--demo", "--block", "64"}).demoFolder, "demo");
    EXPECT_EQ(parseCommandLine({"--demo", "--block", "64"}).blockSize, 64);
    EXPECT_EQ(parseCommandLine({"--info", "--plugin", "p.so"}).action, CommandLine::Action::Info);
    EXPECT_EQ(parseCommandLine({"--help"}).action, CommandLine::Action::Help);
    EXPECT_EQ(parseCommandLine({"--", "-odd.wav", "p.mid", "o.wav"}).input, "-odd.wav");
    EXPECT_EQ(parseCommandLine({"-", "-", "-"}).output, "-");
}

TEST(CommandLine, ReadsTheFiltersGainEncodingAndBatch) {
    const CommandLine line = parseCommandLine(
        withFiles({"--channel", "1,3-4,10", "--track", "2,5", "--notes", "36-48", "--gain", "-6.5",
                   "--normalize", "--type", "flac", "--encoding", "pcm16", "-q", "--json"}));
    EXPECT_EQ(line.filter.channels, (1u << 0) | (1u << 2) | (1u << 3) | (1u << 9));
    EXPECT_EQ(line.filter.tracks, (std::vector<int>{2, 5}));
    EXPECT_EQ(line.filter.notes.count(), 13u);
    EXPECT_TRUE(line.filter.notes.test(36) && line.filter.notes.test(48));
    EXPECT_DOUBLE_EQ(line.gainDb, -6.5);
    EXPECT_TRUE(line.normalize && line.quiet && line.json);
    EXPECT_EQ(line.encoding.type, "flac");
    EXPECT_EQ(line.encoding.encoding, "pcm16");
    EXPECT_EQ(parseCommandLine(withFiles({})).filter.notes.count(), 128u);
    EXPECT_FALSE(parseCommandLine(withFiles({})).filter.mergeNotes);
    EXPECT_TRUE(parseCommandLine(withFiles({"--merge-notes"})).filter.mergeNotes);

    const CommandLine batch = parseCommandLine(
        {"--batch", "--jobs", "4", "a.wav", "a.mid", "a-out.wav", "b.wav", "b.mid", "b-out.wav"});
    EXPECT_EQ(batch.action, CommandLine::Action::Batch);
    EXPECT_EQ(batch.jobs, 4);
    EXPECT_EQ(batch.batchFiles.size(), 6u);
    EXPECT_EQ(parseCommandLine({"--version"}).action, CommandLine::Action::Version);
}

// Names count octaves as the picture labels them: C-1 is 0, C2 is 36, C4 is 60, G9 is 127.
TEST(CommandLine, NotesAreNumbersNamesAndListsOfRanges) {
    const struct {
        const char* text;
        std::vector<int> notes;
    } cases[] = {
        {"60", {60}},
        {"C4", {60}},
        {"c4", {60}},
        {"C-1", {0}},
        {"G9", {127}},
        {"C2", {36}},
        {"F#2,Gb2,A#2", {42, 46}},
        {"Bb3,B#3,Cb4,E#4", {58, 59, 60, 65}},
        {"C##4,Dbb4", {60, 62}},
        {"36,38,42", {36, 38, 42}},
        {"C-1-C#-1", {0, 1}},
        {"C3-D3,60-61", {48, 49, 50, 60, 61}},
        {"B8-127", {119, 120, 121, 122, 123, 124, 125, 126, 127}},
    };
    for (const auto& c : cases) {
        const MidiFilter filter = parseCommandLine(withFiles({"--notes", c.text})).filter;
        std::vector<int> notes;
        for (int n = 0; n < 128; ++n) {
            if (filter.notes.test(static_cast<std::size_t>(n))) {
                notes.push_back(n);
            }
        }
        EXPECT_EQ(notes, c.notes) << c.text;
    }
}

TEST(CommandLine, RefusesBadValuesWithOneClearMessage) {
    struct Case {
        Args args;
        const char* message;
    };
    const Case cases[] = {
        {withFiles({"--slope-ms", "3000.5"}), "--slope-ms: 3000.5 is out of range (0 to 3000)"},
        {withFiles({"--slope-ms", "-1"}), "--slope-ms: -1 is out of range"},
        {withFiles({"--slope-ms", "12ms"}), "--slope-ms: '12ms' is not a number"},
        {withFiles({"--slope-ms", "nan"}), "is not a number"},
        {withFiles({"--slope-ms", "-inf"}), "is not a number"},
        {withFiles({"--slope-ms", ""}), "is not a number"},
        {withFiles({"--velocity-influence", "1.01"}), "out of range (0 to 1)"},
        {withFiles({"--floor-db", "0.5"}), "--floor-db: 0.5 is out of range (-inf to 0)"},
        {withFiles({"--floor-db", "inf"}), "is not a number"},
        {withFiles({"--block", "0"}), "--block: 0 is out of range (1 to 65536)"},
        {withFiles({"--block", "65537"}), "out of range"},
        {withFiles({"--block", "64.5"}), "is not a whole number"},
        {withFiles({"--process", "both"}), "'both' is neither add nor replace"},
        {withFiles({"--bogus"}), "--bogus: unknown option"},
        {withFiles({"--stats=yes"}), "--stats takes no value"},
        {{"in.wav", "part.mid", "out.wav", "--slope-ms"}, "--slope-ms: a value is missing"},
        {{"in.wav", "out.wav"}, "expected INPUT MIDI OUTPUT, got 2"},
        {{}, "give INPUT MIDI OUTPUT, or --demo"},
        {{"--info", "in.wav"}, "--info takes no input files"},
        {{"--info", "--demo"}, "cannot be combined"},
        {withFiles({"--channel", "0"}), "--channel: 0 is out of range (1 to 16)"},
        {withFiles({"--channel", "1,x"}), "--channel: '1,x' is not a list of numbers such as 1,3-5"},
        {withFiles({"--notes", "70-40"}),
         "--notes: 70-40 is an inverted range; give the lower end first (40-70)"},
        {withFiles({"--notes", "36,C4-C3"}),
         "--notes: C4-C3 is an inverted range; give the lower end first (C3-C4)"},
        {withFiles({"--channel", "9-2"}), "--channel: 9-2 is an inverted range"},
        {withFiles({"--notes", "G#9"}), "--notes: G#9 is out of range (0 to 127, C-1 to G9)"},
        {withFiles({"--notes", "Cb-1"}), "--notes: Cb-1 is out of range"},
        {withFiles({"--notes", "60-128"}), "--notes: 128 is out of range"},
        {withFiles({"--notes", "H2"}), "--notes: 'H2' is not a list of notes such as 36,38,C4-G4"},
        {withFiles({"--notes", "C"}), "is not a list of notes"},
        {withFiles({"--notes", "C10"}), "is not a list of notes"},
        {withFiles({"--notes", "60-"}), "is not a list of notes"},
        {withFiles({"--notes", "36,,38"}), "'36,,38' is not a list of notes"},
        {withFiles({"--channel", "C4"}), "--channel: 'C4' is not a list of numbers such as 1,3-5"},
        {withFiles({"--merge-notes=yes"}), "--merge-notes takes no value"},
        {withFiles({"--track", "0"}), "--track: 0 is out of range"},
        {withFiles({"--gain", "61"}), "--gain: 61 is out of range (-120 to 60)"},
        {withFiles({"--jobs", "2"}), "--jobs sets how many renders of a batch run at once; it needs --batch"},
        {{"--batch", "a.wav", "a.mid"}, "--batch: expected INPUT MIDI OUTPUT triples, got 2 file name(s)"},
        {{"--batch", "--plot", "p.png", "a.wav", "a.mid", "o.wav"}, "--plot draws one render"},
        {{"--batch", "-", "a.mid", "o.wav"}, "cannot be one of a batch's files"},
        {{"--batch", "--jobs", "0", "a.wav", "a.mid", "o.wav"}, "--jobs: 0 is out of range (1 to 1024)"},
    };
    for (const Case& c : cases) {
        if (*c.message == '\0') {
            EXPECT_NO_THROW(parseCommandLine(c.args));
            continue;
        }
        try {
            parseCommandLine(c.args);
            ADD_FAILURE() << c.message << ": no error";
        } catch (const RenderError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace keyhold::render
