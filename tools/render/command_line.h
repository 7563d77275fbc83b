// The command line of keyhold-render.
#pragma once

#include "render/block_render.h"

#include <optional>
#include <string>
#include <vector>

namespace keyhold::render {

struct CommandLine {
    enum class Action { Render, Info, Demo, Help };
    Action action = Action::Render;

    std::string input;
    std::string midi;
    std::string output;
    std::string plugin; // empty: Keyhold.so beside the executable
    std::string demoFolder = "demo";
    std::string plotPath;

    std::optional<float> slope; // normalised values, as the plug-in takes them
    std::optional<float> velocityInfluence;
    std::optional<float> floor;
    int blockSize = 512;
    ProcessMode mode = ProcessMode::Replace;
    bool stats = false;
};

// Throws RenderError with a one-line message for unknown options, missing or malformed values and values
// out of range.
CommandLine parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

} // namespace keyhold::render
