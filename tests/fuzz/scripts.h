// Scripts that drive one new effect through its AEffect record from arbitrary bytes, as a careless or
// hostile host might. Each returns an empty text, or what the effect did wrong; crashes, overruns and
// undefined behaviour are left for the sanitizers to catch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace keyhold::fuzz {

// MIDI and other event records with any offsets, blocks of any length through both process calls, in place
// and apart, parameter values of any bit pattern, sample rates, suspend and resume in between.
std::string runAudioScript(const std::uint8_t* data, std::size_t size);

// Program names of any length (terminated or not), parameter texts for any index and value, canDo texts,
// the identity texts into buffers of exactly the promised size.
std::string runTextScript(const std::uint8_t* data, std::size_t size);

} // namespace keyhold::fuzz
