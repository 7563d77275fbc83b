// Saved-state records as the state tests build and damage them.
#pragma once

#include "core/saved_state.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace keyhold::state_records {

// The current version's record of these values and name.
inline std::vector<std::uint8_t> stateRecord(float slope, float velocity, float floor, const char* name,
                                             bool bypass = false) {
    SavedState state{{slope, velocity, floor}, {}, bypass};
    std::strncpy(state.programName, name, kProgramNameSize - 1);
    std::vector<std::uint8_t> bytes(kSavedStateSize);
    encodeState(state, bytes.data());
    return bytes;
}

// A version-1 record, as builds before the check value wrote it: tag, version, values, name.
inline std::vector<std::uint8_t> versionOneRecord(float slope, float velocity, float floor,
                                                  const char* name) {
    std::vector<std::uint8_t> bytes = {'K', 'H', 's', 't', 1, 0, 0, 0};
    for (const float value : {slope, velocity, floor}) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
    }
    std::vector<std::uint8_t> padded(kProgramNameSize, 0);
    std::memcpy(padded.data(), name, std::strlen(name));
    bytes.insert(bytes.end(), padded.begin(), padded.end());
    return bytes;
}

// A current record changed on purpose, its check value made to match again: only the content checks can
// refuse it.
inline std::vector<std::uint8_t> resigned(std::vector<std::uint8_t> record) {
    const std::uint32_t check = crc32(record.data(), record.size() - 4);
    for (int i = 0; i < 4; ++i) {
        record[record.size() - 4 + i] = static_cast<std::uint8_t>(check >> (8 * i));
    }
    return record;
}

struct DamagedRecord {
    std::string what;
    std::vector<std::uint8_t> bytes;
};

// Every single-bit flip and every truncation of `record`, and with `withTail` the record with one byte more.
inline std::vector<DamagedRecord> everyDamage(const std::vector<std::uint8_t>& record, bool withTail) {
    std::vector<DamagedRecord> damaged;
    for (std::size_t bit = 0; bit < 8 * record.size(); ++bit) {
        std::vector<std::uint8_t> bytes = record;
        bytes[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        damaged.push_back({"bit " + std::to_string(bit) + " flipped", bytes});
    }
    for (std::size_t length = 0; length < record.size(); ++length) {
        damaged.push_back({"cut to " + std::to_string(length) + " bytes",
                           {record.begin(), record.begin() + static_cast<long>(length)}});
    }
    if (withTail) {
        std::vector<std::uint8_t> longer = record;
        longer.push_back(0);
        damaged.push_back({"one byte too many", longer});
    }
    return damaged;
}

} // namespace keyhold::state_records
