#include "core/saved_state.h"

#include "state_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace keyhold {
namespace {

using state_records::resigned;
using state_records::stateRecord;
using state_records::versionOneRecord;

std::vector<std::uint8_t> encoded(const SavedState& state) {
    std::vector<std::uint8_t> bytes(kSavedStateSize);
    encodeState(state, bytes.data());
    return bytes;
}

void expectSame(const SavedState& a, const SavedState& b, const std::string& what) {
    EXPECT_EQ(std::memcmp(a.values, b.values, sizeof a.values), 0) << what;
    EXPECT_EQ(std::memcmp(a.programName, b.programName, sizeof a.programName), 0) << what;
    EXPECT_EQ(a.bypass, b.bypass) << what;
}

TEST(SavedStateTest, RoundTripsValuesBitForBitTheNameAndTheBypass) {
    GateCore source;
    source.setParameter(kSlope, 0.3f);
    source.setParameter(kVelocityInfluence, 1.0f);
    source.setParameter(kFloor, 0.25f);
    source.setProgramName("a name of exactly thirty-one ch");
    const std::vector<std::uint8_t> bytes = encoded(captureState(source));

    SavedState decoded{};
    ASSERT_TRUE(decodeState(bytes.data(), bytes.size(), &decoded));
    EXPECT_FALSE(decoded.bypass);
    GateCore target;
    applyState(target, decoded);
    for (int i = 0; i < kNumParams; ++i) {
        EXPECT_EQ(target.getParameter(i), source.getParameter(i)) << i;
    }
    EXPECT_STREQ(target.programName(), "a name of exactly thirty-one ch");
    EXPECT_EQ(encoded(captureState(target)), bytes); // equal states, equal bytes

    SavedState bypassed = decoded;
    bypassed.bypass = true;
    const std::vector<std::uint8_t> bypassedBytes = encoded(bypassed);
    ASSERT_TRUE(decodeState(bypassedBytes.data(), bypassedBytes.size(), &decoded));
    expectSame(decoded, bypassed, "bypassed");
}

TEST(SavedStateTest, TheRecordsBytesAreFixed) {
    // Stored sessions hold these bytes: the layout and the check may not drift.
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc32(check, sizeof check), 0xCBF43926u);
    const std::vector<std::uint8_t> expected = {
        'K',  'H',  's',  't',  2,    0,    0, 0, 0x00, 0x00, 0x00, 0x3f, 0x00, 0x00,
        0x80, 0x3e, 0x00, 0x00, 0x80, 0x3f, 1, 0, 0,    0,    'p',  'a',  'd',  0,
        0,    0,    0,    0,    0,    0,    0, 0, 0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0, 0, 0,    0,    0,    0,    0,    0};
    std::vector<std::uint8_t> record = stateRecord(0.5f, 0.25f, 1.0f, "pad", true);
    ASSERT_EQ(record.size(), expected.size() + 4);
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin(), record.end() - 4), expected);
    const std::uint32_t stored =
        record[56] | record[57] << 8 | record[58] << 16 | std::uint32_t{record[59]} << 24;
    EXPECT_EQ(stored, crc32(record.data(), 56));
}

TEST(SavedStateTest, VersionOneRecordsStillLoadUnbypassed) {
    const std::vector<std::uint8_t> old = versionOneRecord(0.5f, 0.25f, 1.0f, "from before");
    ASSERT_EQ(old.size(), kSavedStateV1Size);
    SavedState decoded{};
    decoded.bypass = true;
    ASSERT_TRUE(decodeState(old.data(), old.size(), &decoded));
    EXPECT_EQ(decoded.values[0], 0.5f);
    EXPECT_EQ(decoded.values[1], 0.25f);
    EXPECT_EQ(decoded.values[2], 1.0f);
    EXPECT_STREQ(decoded.programName, "from before");
    EXPECT_FALSE(decoded.bypass);
    // Saved again, it becomes a record of the current version.
    EXPECT_EQ(encoded(decoded), stateRecord(0.5f, 0.25f, 1.0f, "from before"));
}

TEST(SavedStateTest, RefusesDamagedOrForeignRecordsWithoutTouchingTheResult) {
    GateCore core;
    const std::vector<std::uint8_t> good = encoded(captureState(core));
    const std::vector<std::uint8_t> old = versionOneRecord(0.5f, 0.25f, 1.0f, "old");
    constexpr std::size_t kSlopeBytes = 8;
    constexpr std::size_t kFlagBytes = 8 + 4 * kNumParams;
    constexpr std::size_t kNameBytes = kFlagBytes + 4;
    constexpr std::size_t kOldNameBytes = 8 + 4 * kNumParams;
    using Damage = std::vector<std::uint8_t> (*)(std::vector<std::uint8_t>);
    const struct {
        const char* what;
        bool versionOne;
        Damage damage;
    } cases[] = {
        {"empty", false, [](std::vector<std::uint8_t>) { return std::vector<std::uint8_t>{}; }},
        {"trailing byte", false,
         [](std::vector<std::uint8_t> b) {
             b.push_back(0);
             return b;
         }},
        {"foreign tag", false,
         [](std::vector<std::uint8_t> b) {
             b[0] = 'X';
             return resigned(b);
         }},
        {"later version", false,
         [](std::vector<std::uint8_t> b) {
             b[4] = 3;
             return resigned(b);
         }},
        {"flag this build does not know", false,
         [](std::vector<std::uint8_t> b) {
             b[kFlagBytes] |= 2;
             return resigned(b);
         }},
        {"value above 1", false,
         [](std::vector<std::uint8_t> b) {
             b[kSlopeBytes + 3] = 0x40;
             return resigned(b);
         }},
        {"name without terminator", false,
         [](std::vector<std::uint8_t> b) {
             std::memset(b.data() + kNameBytes, 'x', kProgramNameSize);
             return resigned(b);
         }},
        // Version 1 has no check value: its own content checks are all that guards it.
        {"version 1 truncated", true,
         [](std::vector<std::uint8_t> b) {
             b.pop_back();
             return b;
         }},
        {"version 1 with a trailing byte", true,
         [](std::vector<std::uint8_t> b) {
             b.push_back(0);
             return b;
         }},
        {"version 1 value above 1", true,
         [](std::vector<std::uint8_t> b) {
             b[kSlopeBytes + 3] = 0x40;
             return b;
         }},
        {"version 1 negative value", true,
         [](std::vector<std::uint8_t> b) {
             b[kSlopeBytes + 3] |= 0x80;
             return b;
         }},
        {"version 1 value not a number", true,
         [](std::vector<std::uint8_t> b) {
             b[kSlopeBytes + 3] = 0x7f;
             b[kSlopeBytes + 2] = 0xc0;
             return b;
         }},
        {"version 1 name without terminator", true,
         [](std::vector<std::uint8_t> b) {
             std::memset(b.data() + kOldNameBytes, 'x', kProgramNameSize);
             return b;
         }},
    };
    std::vector<state_records::DamagedRecord> all;
    for (const auto& c : cases) {
        all.push_back({c.what, c.damage(c.versionOne ? old : good)});
    }
    for (state_records::DamagedRecord& d : state_records::everyDamage(good, true)) {
        all.push_back(std::move(d));
    }
    SavedState untouched{};
    untouched.values[0] = 0.5f;
    std::strcpy(untouched.programName, "untouched");
    untouched.bypass = true;
    for (const state_records::DamagedRecord& d : all) {
        SavedState result = untouched;
        EXPECT_FALSE(decodeState(d.bytes.data(), d.bytes.size(), &result)) << d.what;
        expectSame(result, untouched, d.what);
    }
    EXPECT_EQ(savedStateSize(nullptr), 0u);
}

} // namespace
} // namespace keyhold
