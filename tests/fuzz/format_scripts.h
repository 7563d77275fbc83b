// Scripts that drive one format's plug-in through its real entry point (clap_entry, GetPluginFactory,
// lv2_descriptor) from arbitrary bytes, as a careless or hostile host might, and one that feeds the saved
// state decoder. Each returns an empty text, or what the plug-in did wrong; crashes, overruns and undefined
// behaviour are left for the sanitizers to catch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace keyhold::fuzz {

// Blocks of CLAP note, MIDI and parameter events (any id, port, channel, key, time, size and event space),
// flushes without audio, reset, re-activation at other rates and block sizes, state loads.
std::string runClapScript(const std::uint8_t* data, std::size_t size);

// Blocks with VST3 note events of any bus, type, pitch and offset and parameter changes of any id, offset and
// value (the all-notes-off parameter too), re-activation, controller values, states into all three calls.
std::string runVst3Script(const std::uint8_t* data, std::size_t size);

// Blocks with atom sequences of any unit, event times, types and sizes (sizes that claim more than was
// written, a sequence that ends inside an event), control values of any bit pattern, ports unconnected.
std::string runLv2Script(const std::uint8_t* data, std::size_t size);

// A state record of any bytes: a refused one changes nothing, an accepted one is complete and reads back
// the same after being written again, and the stream reader agrees with the decoder whatever the piece
// size of the stream.
std::string runStateScript(const std::uint8_t* data, std::size_t size);

} // namespace keyhold::fuzz
