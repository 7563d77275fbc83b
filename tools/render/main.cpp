// keyhold-render: renders audio through the Keyhold plug-in, played from a MIDI file, offline.
#include "render/batch.h"
#include "render/command_line.h"
#include "render/demo.h"
#include "render/output_file.h"
#include "render/plugin_host.h"
#include "render/plugin_info.h"
#include "render/render_error.h"
#include "render/render_job.h"

#include <cstdio>
#include <new>

int main(int argc, char** argv) {
    using namespace keyhold::render;
    installSignalCleanup();

    CommandLine line;
    try {
        line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const RenderError& error) {
        reportLine(error.what());
        return 2;
    }

    try {
        switch (line.action) {
        case CommandLine::Action::Help:
            std::fputs(usageText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::printf("keyhold-render %s\n", toolVersion());
            return 0;
        case CommandLine::Action::Info: {
            RenderPlugin plugin(line.plugin.empty() ? findPlugin() : line.plugin);
            std::fputs((line.json ? describePluginJson(plugin) : describePlugin(plugin)).c_str(), stdout);
            return 0;
        }
        case CommandLine::Action::Demo: {
            const RenderOutcome outcome = runDemo(line);
            const std::string folder = line.demoFolder.empty() ? "." : line.demoFolder;
            std::printf("wrote %s/demo-in.wav, %s/demo.mid, %s/demo-out.wav and %s/demo.png\n",
                        folder.c_str(), folder.c_str(), folder.c_str(), folder.c_str());
            if (line.stats) {
                std::printf("%s\n", (line.json ? statsJson(outcome) : statsLine(outcome)).c_str());
            }
            return 0;
        }
        case CommandLine::Action::Batch:
            return runBatch(line);
        case CommandLine::Action::Render: {
            RenderRequest request;
            request.settings = line;
            const RenderOutcome outcome = runRender(request);
            if (!line.quiet) {
                for (const std::string& warning : renderWarnings(outcome)) {
                    reportLine(warning);
                }
            }
            if (line.stats) {
                // Standard output may be carrying the audio.
                std::FILE* to = line.output == "-" ? stderr : stdout;
                std::fprintf(to, "%s\n", (line.json ? statsJson(outcome) : statsLine(outcome)).c_str());
            }
            return 0;
        }
        }
    } catch (const RenderError& error) {
        reportLine(error.what());
    } catch (const std::bad_alloc&) {
        reportLine("out of memory");
    }
    return 1;
}
