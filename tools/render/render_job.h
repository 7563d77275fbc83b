// One whole render: plug-in, input audio and MIDI file in, output file (and picture) out.
#pragma once

#include "render/block_render.h"
#include "render/command_line.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keyhold::render {

struct RenderRequest {
    CommandLine settings;
    std::vector<ParameterChange> automation; // besides the settings' parameters, set before the first block
    std::string plotTitle;                   // empty: the input's and MIDI file's names
    std::string plotSubtitle;                // empty: the parameters as the plug-in shows them
    bool showProgress = true;
};

struct RenderOutcome {
    std::int64_t frames = 0;
    std::uint32_t sampleRate = 0;
    double seconds = 0.0; // wall-clock time of the block loop with its file I/O
    std::int64_t eventsSent = 0;
    std::int64_t eventsDropped = 0;
};

// Throws RenderError naming the file at fault; on any failure the output file is left as it was.
RenderOutcome runRender(const RenderRequest& request);

std::string statsLine(const RenderOutcome& outcome);

} // namespace keyhold::render
