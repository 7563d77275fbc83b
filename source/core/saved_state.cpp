#include "core/saved_state.h"

#include <cmath>
#include <cstring>

namespace keyhold {

namespace {

constexpr std::uint8_t kTag[4] = {'K', 'H', 's', 't'};
constexpr std::size_t kVersionOffset = 4;
constexpr std::size_t kValuesOffset = 8;
// Version 1: the name follows the values and ends the record.
constexpr std::size_t kV1NameOffset = kValuesOffset + 4 * kNumParams;
// Version 2: the flags follow the values, then the name, then the check value.
constexpr std::size_t kFlagsOffset = kValuesOffset + 4 * kNumParams;
constexpr std::size_t kNameOffset = kFlagsOffset + 4;
constexpr std::size_t kCheckOffset = kNameOffset + kProgramNameSize;
static_assert(kCheckOffset + 4 == kSavedStateSize);
static_assert(kV1NameOffset + kProgramNameSize == kSavedStateV1Size);
constexpr std::uint32_t kKnownFlags = kStateFlagBypass;

void putWord(std::uint8_t* bytes, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
}

std::uint32_t getWord(const std::uint8_t* bytes) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        word |= std::uint32_t{bytes[i]} << (8 * i);
    }
    return word;
}

// The values and the name as both versions hold them; false when either is not one a writer of ours makes.
bool decodeBody(const std::uint8_t* values, const std::uint8_t* name, SavedState* decoded) {
    for (int i = 0; i < kNumParams; ++i) {
        const std::uint32_t bits = getWord(values + 4 * i);
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        // Written values lie in 0..1; anything else (NaN included) is a damaged or foreign record.
        if (!(value >= 0.0f && value <= 1.0f)) {
            return false;
        }
        decoded->values[i] = value;
    }
    if (strnlen(reinterpret_cast<const char*>(name), kProgramNameSize) == kProgramNameSize) {
        return false;
    }
    std::memcpy(decoded->programName, name, kProgramNameSize);
    return true;
}

} // namespace

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

SavedState captureState(const GateCore& core) {
    SavedState state{};
    for (int i = 0; i < kNumParams; ++i) {
        state.values[i] = core.getParameter(i);
    }
    // The name buffer is zeroed above, so every byte past the terminator is 0 too: equal states give equal
    // bytes.
    std::strncpy(state.programName, core.programName(), kProgramNameSize - 1);
    return state;
}

void encodeState(const SavedState& state, std::uint8_t* bytes) {
    std::memcpy(bytes, kTag, sizeof kTag);
    putWord(bytes + kVersionOffset, kSavedStateVersion);
    for (int i = 0; i < kNumParams; ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &state.values[i], sizeof bits);
        putWord(bytes + kValuesOffset + 4 * i, bits);
    }
    putWord(bytes + kFlagsOffset, state.bypass ? kStateFlagBypass : 0u);
    std::memset(bytes + kNameOffset, 0, kProgramNameSize);
    const std::size_t length = strnlen(state.programName, kProgramNameSize - 1);
    std::memcpy(bytes + kNameOffset, state.programName, length);
    putWord(bytes + kCheckOffset, crc32(bytes, kCheckOffset));
}

std::size_t savedStateSize(const std::uint8_t* header) {
    if (header == nullptr || std::memcmp(header, kTag, sizeof kTag) != 0) {
        return 0;
    }
    switch (getWord(header + kVersionOffset)) {
    case 1:
        return kSavedStateV1Size;
    case kSavedStateVersion:
        return kSavedStateSize;
    default:
        return 0;
    }
}

bool decodeState(const std::uint8_t* bytes, std::size_t size, SavedState* state) {
    if (bytes == nullptr || state == nullptr || size < kSavedStateHeaderSize ||
        savedStateSize(bytes) != size) {
        return false;
    }
    SavedState decoded{};
    if (size == kSavedStateV1Size) {
        // No check value: the range of the values and the name's terminator are all there is to go on.
        if (!decodeBody(bytes + kValuesOffset, bytes + kV1NameOffset, &decoded)) {
            return false;
        }
    } else {
        const std::uint32_t flags = getWord(bytes + kFlagsOffset);
        if (getWord(bytes + kCheckOffset) != crc32(bytes, kCheckOffset) || (flags & ~kKnownFlags) != 0 ||
            !decodeBody(bytes + kValuesOffset, bytes + kNameOffset, &decoded)) {
            return false;
        }
        decoded.bypass = (flags & kStateFlagBypass) != 0;
    }
    *state = decoded;
    return true;
}

void applyState(GateCore& core, const SavedState& state) {
    for (int i = 0; i < kNumParams; ++i) {
        core.setParameter(i, state.values[i]);
    }
    core.setProgramName(state.programName);
}

} // namespace keyhold
