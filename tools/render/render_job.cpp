#include "render/render_job.h"

#include "render/audio_file.h"
#include "render/event_schedule.h"
#include "render/parameter_units.h"
#include "render/plot.h"
#include "render/plugin_host.h"
#include "render/progress_bar.h"
#include "render/render_error.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace keyhold::render {
namespace {

class FileSource : public StereoSource {
public:
    explicit FileSource(AudioReader& reader) : reader(reader) {}
    std::size_t read(float* interleaved, std::size_t maxFrames) override {
        return reader.readStereo(interleaved, maxFrames);
    }

private:
    AudioReader& reader;
};

class FileSink : public StereoSink {
public:
    FileSink(AudioWriter& writer, WaveSummary* summary) : writer(writer), summary(summary) {}
    void write(const float* input, const float* output, std::size_t frames) override {
        writer.write(output, frames);
        if (summary != nullptr) {
            summary->add(input, output, frames);
        }
    }

private:
    AudioWriter& writer;
    WaveSummary* summary;
};

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string settingsText(const CommandLine& settings, PluginInstance& plugin) {
    // The plug-in's own value texts, so the picture says what the plug-in was set to.
    auto describe = [&](int index) {
        return plugin.text(effGetParamDisplay, index) + " " + plugin.text(effGetParamLabel, index);
    };
    AEffect* fx = plugin.effect();
    std::string text;
    if (fx->numParams > kFloorIndex) {
        text = "slope " + describe(kSlopeIndex) + "   velocity influence " +
               describe(kVelocityInfluenceIndex) + "   floor " + describe(kFloorIndex) + "   ";
    }
    return text + "block " + std::to_string(settings.blockSize) + "   " +
           (settings.mode == ProcessMode::Replace ? "processReplacing" : "process");
}

} // namespace

RenderOutcome runRender(const RenderRequest& request) {
    const CommandLine& settings = request.settings;
    PluginInstance plugin(settings.plugin.empty() ? defaultPluginPath() : settings.plugin);
    AEffect* fx = plugin.effect();
    if (fx->numInputs != 2 || fx->numOutputs != 2) {
        throw RenderError(plugin.path(), "is not a stereo effect (" + std::to_string(fx->numInputs) +
                                             " inputs, " + std::to_string(fx->numOutputs) + " outputs)");
    }
    const bool replacing = settings.mode == ProcessMode::Replace;
    if (replacing ? (fx->processReplacing == nullptr || !(fx->flags & effFlagsCanReplacing))
                  : fx->process == nullptr) {
        throw RenderError(plugin.path(), replacing
                                             ? "has no replacing processing call (try --process add)"
                                             : "has no accumulating processing call (try --process replace)");
    }
    const bool setsParameters =
        settings.slope || settings.velocityInfluence || settings.floor || !request.automation.empty();
    if (setsParameters && fx->numParams <= kFloorIndex) {
        throw RenderError(plugin.path(),
                          "has " + std::to_string(fx->numParams) + " parameters, not the gate's 3");
    }

    AudioReader reader(settings.input);
    const SmfSequence sequence = readSmfFile(settings.midi);
    for (const std::string& target : {settings.output, settings.plotPath}) {
        for (const std::string& source : {settings.input, settings.midi}) {
            if (!target.empty() && sameFile(source, target)) {
                throw RenderError(target,
                                  "is the same file as the input " + source + "; choose another output");
            }
        }
    }
    const std::vector<TimedMidi> events = scheduleEvents(sequence, reader.sampleRate());

    AudioWriter writer(settings.output, reader.sampleRate(), 2);
    std::optional<WaveSummary> summary;
    if (!settings.plotPath.empty()) {
        summary.emplace(reader.frames(), kPlotWaveColumns);
    }

    plugin.prepare(static_cast<float>(reader.sampleRate()), settings.blockSize);
    if (settings.slope) {
        plugin.setParameter(kSlopeIndex, *settings.slope);
    }
    if (settings.velocityInfluence) {
        plugin.setParameter(kVelocityInfluenceIndex, *settings.velocityInfluence);
    }
    if (settings.floor) {
        plugin.setParameter(kFloorIndex, *settings.floor);
    }
    plugin.resume();

    FileSource source(reader);
    FileSink sink(writer, summary ? &*summary : nullptr);
    ProgressBar bar(reader.frames(), request.showProgress && ProgressBar::stderrIsTerminal());
    const auto start = std::chrono::steady_clock::now();
    const std::string settingsLine = summary ? settingsText(settings, plugin) : "";
    const BlockLoopResult loop =
        runBlockLoop(fx, source, sink, events, request.automation, settings.blockSize, settings.mode,
                     [&](std::int64_t done) { bar.update(done); });
    const auto stop = std::chrono::steady_clock::now();
    plugin.suspend();

    RenderOutcome outcome;
    outcome.frames = loop.frames;
    outcome.sampleRate = reader.sampleRate();
    outcome.seconds = std::chrono::duration<double>(stop - start).count();
    outcome.eventsSent = loop.eventsSent;
    outcome.eventsDropped = loop.eventsDropped;

    // The picture first: if it cannot be written, the audio is not committed either.
    if (summary) {
        PlotText text;
        text.title = request.plotTitle.empty()
                         ? baseName(settings.input) + " gated by " + baseName(settings.midi)
                         : request.plotTitle;
        text.subtitle = request.plotSubtitle.empty() ? settingsLine : request.plotSubtitle;
        writePlot(settings.plotPath, *summary, noteSpans(events, loop.frames), reader.sampleRate(), text);
    }
    try {
        writer.commit();
    } catch (const RenderError&) {
        if (summary) {
            ::unlink(settings.plotPath.c_str());
        }
        throw;
    }
    return outcome;
}

std::string statsLine(const RenderOutcome& outcome) {
    const double audioSeconds =
        outcome.sampleRate > 0 ? static_cast<double>(outcome.frames) / outcome.sampleRate : 0.0;
    char line[256];
    std::snprintf(
        line, sizeof line,
        "%lld frames (%.3f s at %u Hz) in %.3f s: %.1fx real time; %lld MIDI events sent, %lld at or "
        "after the end dropped",
        static_cast<long long>(outcome.frames), audioSeconds, outcome.sampleRate, outcome.seconds,
        outcome.seconds > 0 ? audioSeconds / outcome.seconds : INFINITY,
        static_cast<long long>(outcome.eventsSent), static_cast<long long>(outcome.eventsDropped));
    return line;
}

} // namespace keyhold::render
