// Replays the committed fuzz corpus and every input that once made a fuzzer fail, in every build.
#include "format_scripts.h"
#include "scripts.h"
#if KEYHOLD_FUZZ_MIDI
#include "midi_script.h"
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Script = std::string (*)(const std::uint8_t*, std::size_t);

std::vector<fs::path> inputsOf(const std::string& kind) {
    std::vector<fs::path> files;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path directory = fs::path(KEYHOLD_FUZZ_DIR) / folder / kind;
        if (fs::is_directory(directory)) {
            for (const auto& entry : fs::directory_iterator(directory)) {
                files.push_back(entry.path());
            }
        }
    }
    return files;
}

void replay(const std::string& kind, Script script) {
    const auto files = inputsOf(kind);
    ASSERT_FALSE(files.empty()) << "no inputs for " << kind;
    for (const auto& file : files) {
        std::ifstream stream(file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(stream),
                                      std::istreambuf_iterator<char>()};
        EXPECT_EQ(script(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "") << file;
    }
}

TEST(FuzzReplay, AudioScripts) {
    replay("audio", keyhold::fuzz::runAudioScript);
}

TEST(FuzzReplay, TextScripts) {
    replay("text", keyhold::fuzz::runTextScript);
}

#if KEYHOLD_FUZZ_MIDI
TEST(FuzzReplay, MidiFiles) {
    replay("midi", keyhold::fuzz::runMidiScript);
}
#endif

#if KEYHOLD_FUZZ_CLAP
TEST(FuzzReplay, ClapScripts) {
    replay("clap", keyhold::fuzz::runClapScript);
}
#endif

#if KEYHOLD_FUZZ_VST3
TEST(FuzzReplay, Vst3Scripts) {
    replay("vst3", keyhold::fuzz::runVst3Script);
}
#endif

#if KEYHOLD_FUZZ_STATE
TEST(FuzzReplay, StateRecords) {
    replay("state", keyhold::fuzz::runStateScript);
}
#endif

#if KEYHOLD_FUZZ_LV2
TEST(FuzzReplay, Lv2Scripts) {
    replay("lv2", keyhold::fuzz::runLv2Script);
}
#endif

} // namespace
