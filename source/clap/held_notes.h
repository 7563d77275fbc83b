// The keys the host holds down, as this instance has seen them, each with the note id it came with: what a
// note-off with a wildcard key releases. Only keys that are held get a note-off: a note-off on a key that
// never sounded still starts a release ramp in the gate.
#pragma once

#include <array>
#include <cstdint>

namespace keyhold::clap {

class HeldNotes {
public:
    HeldNotes() { releaseAll(); }

    // [audio thread while active, main thread otherwise]
    void press(int key, std::int32_t noteId) { ids[static_cast<std::size_t>(key)] = noteId; }
    void release(int key) { ids[static_cast<std::size_t>(key)] = kNotHeld; }
    void releaseAll() { ids.fill(kNotHeld); }
    // A held key that a note id names: any held key for the wildcard id -1.
    bool matches(int key, std::int32_t noteId) const {
        const std::int32_t id = ids[static_cast<std::size_t>(key)];
        return id != kNotHeld && (noteId == -1 || id == noteId);
    }

    static constexpr int kKeys = 128;

private:
    static constexpr std::int32_t kNotHeld = INT32_MIN; // note ids are -1 (none) or from 0 up
    std::array<std::int32_t, kKeys> ids;
};

} // namespace keyhold::clap
