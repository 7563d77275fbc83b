// --info: what a host sees of a plug-in.
#pragma once

#include "render/plugin_host.h"

#include <string>

namespace keyhold::render {

// The four characters of a unique ID, first character from the most significant byte; unprintable bytes
// as \xNN.
std::string fourCharText(VstInt32 id);

std::string describePlugin(RenderPlugin& plugin);
// The same as one JSON object.
std::string describePluginJson(RenderPlugin& plugin);

} // namespace keyhold::render
