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
    };
    for (const Case& c : cases) {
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
