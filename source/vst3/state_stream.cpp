#include "vst3/state_stream.h"

#include <cstdint>

namespace keyhold::vst3 {

namespace {

// Reads up to `size` bytes into `bytes`, as many calls as the stream needs; the count it got.
std::size_t readSome(IBStream* stream, std::uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        int32 got = 0;
        const tresult result = stream->read(bytes + done, static_cast<int32>(size - done), &got);
        if (got <= 0 || static_cast<std::size_t>(got) > size - done) {
            break;
        }
        // A short read at the stream's end may come with a failure code and still deliver bytes.
        done += static_cast<std::size_t>(got);
        if (result != kResultOk) {
            break;
        }
    }
    return done;
}

} // namespace

bool readSavedState(IBStream* stream, SavedState* state) {
    if (stream == nullptr) {
        return false;
    }
    // Exactly one record is read, its length told by its header: whatever follows it in the host's stream
    // belongs to someone else.
    std::uint8_t bytes[kSavedStateSize];
    std::size_t done = readSome(stream, bytes, kSavedStateHeaderSize);
    const std::size_t size = done == kSavedStateHeaderSize ? savedStateSize(bytes) : 0;
    if (size == 0 || size > sizeof bytes) {
        return false;
    }
    done += readSome(stream, bytes + done, size - done);
    return decodeState(bytes, done, state);
}

bool writeSavedState(IBStream* stream, const SavedState& state) {
    if (stream == nullptr) {
        return false;
    }
    std::uint8_t bytes[kSavedStateSize];
    encodeState(state, bytes);
    std::size_t done = 0;
    while (done < kSavedStateSize) {
        int32 written = 0;
        const tresult result =
            stream->write(bytes + done, static_cast<int32>(kSavedStateSize - done), &written);
        if (result != kResultOk || written <= 0 ||
            static_cast<std::size_t>(written) > kSavedStateSize - done) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace keyhold::vst3
