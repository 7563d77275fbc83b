#include "vst2_reference.h"

#include <stdexcept>

namespace keyhold::vst3test {

bool Vst2Reference::open(const std::string& library, float sampleRate) {
    try {
        reference.emplace(library, sampleRate);
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

void Vst2Reference::process(const float* const* in, float* const* out, std::int32_t frames,
                            const std::vector<Note>& notes) {
    std::vector<testing::MidiBytes> events;
    for (const Note& note : notes) {
        const auto channel = static_cast<std::uint8_t>(note.channel);
        if (note.allNotesOff) {
            events.push_back({note.offset, static_cast<std::uint8_t>(0xB0 | channel), 123, 0});
        } else {
            events.push_back({note.offset, static_cast<std::uint8_t>((note.on ? 0x90 : 0x80) | channel),
                              static_cast<std::uint8_t>(note.pitch),
                              static_cast<std::uint8_t>(note.on ? note.velocity : 0)});
        }
    }
    reference->render(events, in, out, 0, frames);
}

} // namespace keyhold::vst3test
