// --demo: a musical input and a MIDI part that show the gate at work, rendered and drawn.
#pragma once

#include "render/command_line.h"
#include "render/render_job.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keyhold::render {

constexpr std::uint32_t kDemoSampleRate = 48000;
constexpr double kDemoSeconds = 8.0;

// Interleaved stereo: a slowly moving pad of two chords.
std::vector<float> synthesiseDemoPad();

// Writes demo-in.wav, demo.mid, demo-out.wav and demo.png into the folder (made if missing) and renders with
// the settings' plug-in, block size and processing call. Throws RenderError naming the file at fault.
RenderOutcome runDemo(const CommandLine& settings);

} // namespace keyhold::render
