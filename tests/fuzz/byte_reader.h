// Reads a fuzzer's input as a stream of small values; past the end every read gives 0, so any input is a
// complete script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace keyhold::fuzz {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    bool empty() const { return position >= size; }

    std::uint8_t byte() { return position < size ? data[position++] : 0; }

    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }

    std::uint32_t u32() {
        return static_cast<std::uint32_t>(u16()) | (static_cast<std::uint32_t>(u16()) << 16);
    }

    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }

    // Any bit pattern: NaNs, infinities and subnormals included.
    float rawFloat() {
        const std::uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

} // namespace keyhold::fuzz
