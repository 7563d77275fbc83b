// Long sessions through the loaded module against fingerprints taken from the Linux build. Run with
// KEYHOLD_PRINT_GOLDEN=1 to print the table afresh (after a deliberate change of the audio).
#include "golden_scenario.h"

#include "host/plugin_instance.h"
#include "recording_host.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace keyhold::golden {

namespace {

struct GoldenCase {
    Scenario scenario;
    Fingerprint expected;
};

// clang-format off
const GoldenCase kGolden[] = {
    {{"Replacing44100", 44100.0f, 1u, ProcessCall::replacing}, {0x9D7483CD49F5C30Dull, 371734u, 738118u, 0xBED3B134u}},
    {{"Accumulating48000", 48000.0f, 2u, ProcessCall::accumulating}, {0xBE9DB6C1FF60643Dull, 496138u, 992276u, 0x3F776F8Du}},
    {{"Alternating96000", 96000.0f, 3u, ProcessCall::alternating}, {0xFDC434EDD6930623ull, 445895u, 876788u, 0xBF006506u}},
    {{"Alternating22050", 22050.0f, 4u, ProcessCall::alternating}, {0x7AC45D029A835D7Dull, 465436u, 928394u, 0xBEB2A9F5u}},
    {{"AlternatingNoHostRate", 0.0f, 5u, ProcessCall::alternating}, {0x45C769588E8F0AAFull, 508570u, 1003346u, 0x3E2E4F9Cu}},
};
// clang-format on

void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.scenario.name;
}

std::string line(const Scenario& s, const Fingerprint& f) {
    static const char* const calls[] = {"replacing", "accumulating", "alternating"};
    char text[256];
    std::snprintf(text, sizeof text,
                  "    {{\"%s\", %.1ff, %" PRIu32 "u, ProcessCall::%s}, {0x%" PRIX64 "ull, %" PRIu32
                  "u, %" PRIu32 "u, 0x%" PRIX32 "u}},",
                  s.name, static_cast<double>(s.sampleRate), s.seed, calls[static_cast<int>(s.call)], f.hash,
                  f.frames, f.nonZero, f.lastLeft);
    return text;
}

class GoldenRender : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenRender, MatchesTheTable) {
    host::RecordingHost host;
    Fingerprint fresh;
    {
        host::Vst2Instance plugin(KEYHOLD_PLUGIN_PATH, host::RecordingHost::callback());
        ASSERT_TRUE(plugin.ok()) << plugin.error();
        fresh = renderScenario(plugin.effect(), GetParam().scenario);
    }
    if (std::getenv("KEYHOLD_PRINT_GOLDEN") != nullptr) {
        std::printf("%s\n", line(GetParam().scenario, fresh).c_str());
    }
    EXPECT_EQ(fresh, GetParam().expected) << "this build renders\n" << line(GetParam().scenario, fresh);
}

INSTANTIATE_TEST_SUITE_P(Sessions, GoldenRender, ::testing::ValuesIn(kGolden),
                         [](const auto& info) { return std::string(info.param.scenario.name); });

} // namespace

} // namespace keyhold::golden
