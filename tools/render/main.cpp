// keyhold-render: renders audio through the Keyhold plug-in, played from a MIDI file, offline.
#include "render/command_line.h"
#include "render/demo.h"
#include "render/plugin_host.h"
#include "render/plugin_info.h"
#include "render/render_error.h"
#include "render/render_job.h"

#include <csignal>
#include <cstdio>
#include <new>

namespace {

void onSignal(int) {
    keyhold::render::requestStop();
}

} // namespace

int main(int argc, char** argv) {
    using namespace keyhold::render;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    CommandLine line;
    try {
        line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const RenderError& error) {
        std::fprintf(stderr, "keyhold-render: %s\n", error.what());
        return 2;
    }

    try {
        switch (line.action) {
        case CommandLine::Action::Help:
            std::fputs(usageText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Info: {
            PluginInstance plugin(line.plugin.empty() ? defaultPluginPath() : line.plugin);
            std::fputs(describePlugin(plugin).c_str(), stdout);
            return 0;
        }
        case CommandLine::Action::Demo: {
            const RenderOutcome outcome = runDemo(line);
            const std::string folder = line.demoFolder.empty() ? "." : line.demoFolder;
            std::printf("wrote %s/demo-in.wav, %s/demo.mid, %s/demo-out.wav and %s/demo.png\n",
                        folder.c_str(), folder.c_str(), folder.c_str(), folder.c_str());
            if (line.stats) {
                std::printf("%s\n", statsLine(outcome).c_str());
            }
            return 0;
        }
        case CommandLine::Action::Render: {
            RenderRequest request;
            request.settings = line;
            const RenderOutcome outcome = runRender(request);
            if (line.stats) {
                std::printf("%s\n", statsLine(outcome).c_str());
            }
            return 0;
        }
        }
    } catch (const RenderError& error) {
        std::fprintf(stderr, "keyhold-render: %s\n", error.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "keyhold-render: out of memory\n");
    }
    return 1;
}
