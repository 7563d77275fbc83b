#include "render/render_job.h"

#include "core/parameters.h"
#include "render/audio_file.h"
#include "render/event_schedule.h"
#include "render/output_file.h"
#include "render/plot.h"
#include "render/plugin_host.h"
#include "render/progress_bar.h"
#include "render/render_error.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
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
    FileSink(AudioWriter& writer, WaveSummary* summary, double gain)
        : writer(writer), summary(summary), gain(static_cast<float>(gain)) {}
    void write(const float* input, const float* output, std::size_t frames) override {
        const float* written = output;
        if (gain != 1.0f) {
            scaled.assign(output, output + 2 * frames);
            for (float& sample : scaled) {
                sample *= gain;
            }
            written = scaled.data();
        }
        writer.write(written, frames);
        if (summary != nullptr) {
            summary->add(input, written, frames);
        }
    }

private:
    AudioWriter& writer;
    WaveSummary* summary;
    float gain;
    std::vector<float> scaled;
};

// The first of two passes under --normalize: only the output's peak.
class PeakSink : public StereoSink {
public:
    explicit PeakSink(double gain) : gain(static_cast<float>(gain)) {}
    void write(const float*, const float* output, std::size_t frames) override {
        for (std::size_t i = 0; i < 2 * frames; ++i) {
            const float magnitude = std::fabs(output[i] * gain);
            if (std::isfinite(magnitude)) {
                peak = std::max(peak, static_cast<double>(magnitude));
            }
        }
    }
    double peak = 0.0;

private:
    float gain;
};

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string settingsText(const CommandLine& settings, RenderPlugin& plugin) {
    // The plug-in's own value texts, so the picture says what the plug-in was set to.
    // A label that the caption already ends with ("velocity influence", label "influence") is not repeated.
    auto describe = [&](const std::string& caption, int index) {
        const std::string label = plugin.text(effGetParamLabel, index);
        const bool repeated = !label.empty() && caption.size() >= label.size() &&
                              caption.compare(caption.size() - label.size(), label.size(), label) == 0;
        return caption + " " + plugin.text(effGetParamDisplay, index) +
               (repeated || label.empty() ? "" : " " + label);
    };
    AEffect* fx = plugin.effect();
    std::string text;
    if (fx->numParams > kFloor) {
        text = describe("slope", kSlope) + "   " + describe("velocity influence", kVelocityInfluence) +
               "   " + describe("floor", kFloor) + "   ";
    }
    return text + "block " + std::to_string(settings.blockSize) + "   " +
           (settings.mode == ProcessMode::Replace ? "processReplacing" : "process");
}

} // namespace

namespace {

// Opens the plug-in and checks that it can render these settings.
void checkPlugin(RenderPlugin& plugin, const RenderRequest& request) {
    const CommandLine& settings = request.settings;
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
    if (setsParameters && fx->numParams <= kFloor) {
        throw RenderError(plugin.path(),
                          "has " + std::to_string(fx->numParams) + " parameters, not the gate's 3");
    }
}

void startPlugin(RenderPlugin& plugin, const CommandLine& settings, std::uint32_t sampleRate) {
    plugin.prepare(static_cast<float>(sampleRate), settings.blockSize);
    if (settings.slope) {
        plugin.setParameter(kSlope, *settings.slope);
    }
    if (settings.velocityInfluence) {
        plugin.setParameter(kVelocityInfluence, *settings.velocityInfluence);
    }
    if (settings.floor) {
        plugin.setParameter(kFloor, *settings.floor);
    }
    plugin.resume();
}

} // namespace

RenderOutcome runRender(const RenderRequest& request) {
    const CommandLine& settings = request.settings;
    const std::string pluginPath = settings.plugin.empty() ? findPlugin() : settings.plugin;
    RenderPlugin plugin(pluginPath);
    AEffect* fx = plugin.effect();
    checkPlugin(plugin, request);

    if (settings.input == "-" && settings.midi == "-") {
        throw RenderError("the audio and the MIDI file cannot both come from standard input");
    }
    if (settings.output == "-" && settings.plotPath == "-") {
        throw RenderError("the output and the picture cannot both go to standard output");
    }
    if (!settings.plotPath.empty() && sameTarget(settings.output, settings.plotPath)) {
        throw RenderError(settings.plotPath, "is the output file too; give the picture a name of its own");
    }
    if (settings.normalize && settings.input == "-") {
        throw RenderError("--normalize reads the input twice, which standard input cannot give");
    }
    AudioReader reader(settings.input);
    if (!settings.plotPath.empty() && reader.frames() < 0) {
        throw RenderError("--plot needs the input's length, which standard input does not give");
    }
    std::vector<std::uint8_t> midiBytes = readMidiBytes(settings.midi);
    for (const std::string& target : {settings.output, settings.plotPath}) {
        for (const std::string& source : {settings.input, settings.midi}) {
            if (!target.empty() && target != "-" && source != "-" && sameFile(source, target)) {
                throw RenderError(target,
                                  "is the same file as the input " + source + "; choose another output");
            }
        }
    }
    // A length the type cannot hold is refused now rather than after rendering up to it.
    checkOutputLength(settings.output, reader.sampleRate(), 2, settings.encoding, reader.frames());
    const std::int64_t endSample =
        reader.frames() >= 0 ? reader.frames() : std::numeric_limits<std::int64_t>::max();
    MidiSchedule schedule;
    try {
        schedule = scheduleSmf(midiBytes, reader.sampleRate(), endSample, settings.filter);
    } catch (const RenderError& error) {
        throw RenderError(settings.midi == "-" ? "standard input" : settings.midi, error.what());
    }
    std::vector<std::uint8_t>().swap(midiBytes);
    const std::vector<TimedMidi>& events = schedule.events;

    double gain = std::pow(10.0, settings.gainDb / 20.0);
    double gainDb = settings.gainDb;
    // The outputs are opened before any rendering, --normalize's first pass included, so that one that
    // cannot be written is refused at once.
    AudioWriter writer(settings.output, reader.sampleRate(), 2, settings.encoding);
    std::optional<WaveSummary> summary;
    std::optional<OutputFile> picture;
    if (!settings.plotPath.empty()) {
        summary.emplace(reader.frames(), kPlotWaveColumns);
        picture.emplace(settings.plotPath, "picture");
    }

    if (settings.normalize) {
        // A first pass through a plug-in instance of its own measures the peak; the second writes.
        RenderPlugin measuring(pluginPath);
        checkPlugin(measuring, request);
        startPlugin(measuring, settings, reader.sampleRate());
        AudioReader again(settings.input);
        FileSource source(again);
        PeakSink peak(gain);
        runBlockLoop(measuring.effect(), source, peak, events, request.automation, settings.blockSize,
                     settings.mode);
        if (peak.peak > 0) {
            const double target = std::pow(10.0, kNormalizePeakDb / 20.0);
            gain *= target / peak.peak;
            gainDb = 20.0 * std::log10(gain);
        }
    }

    startPlugin(plugin, settings, reader.sampleRate());

    FileSource source(reader);
    FileSink sink(writer, summary ? &*summary : nullptr, gain);
    ProgressBar bar(std::max<std::int64_t>(reader.frames(), 0), reader.sampleRate(),
                    request.showProgress && !settings.quiet && ProgressBar::stderrIsTerminal());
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
    outcome.eventsDropped = loop.eventsDropped + schedule.droppedAtEnd;
    outcome.notesInside = schedule.notesInside;
    outcome.firstNoteSample = schedule.firstNoteSample;
    outcome.output = settings.output;
    outcome.outputFormat = writer.format();
    outcome.outputClips = formatClips(writer.format());
    outcome.clippedSamples = writer.clipping().samples;
    outcome.outputPeak = writer.clipping().peak;
    outcome.gainDb = gainDb;
    if (loop.eventsDropped > 0) {
        // From a pipe the length was unknown: notes past the end were kept and then not sent.
        outcome.notesInside = 0;
        for (std::size_t i = 0; i + static_cast<std::size_t>(loop.eventsDropped) < events.size(); ++i) {
            outcome.notesInside += (events[i].data[0] & 0xF0) == 0x90 && events[i].data[2] != 0 ? 1 : 0;
        }
    }

    // The picture is drawn first: if it cannot be written, the audio is not committed either. Both are put in
    // place only when both are finished.
    if (summary) {
        PlotText text;
        text.title = request.plotTitle.empty()
                         ? baseName(settings.input) + " gated by " + baseName(settings.midi)
                         : request.plotTitle;
        text.subtitle = request.plotSubtitle.empty() ? settingsLine : request.plotSubtitle;
        writePlot(*picture, *summary, noteSpans(events, loop.frames), reader.sampleRate(), text);
    }
    writer.commit();
    if (picture) {
        picture->commit();
    }
    return outcome;
}

} // namespace keyhold::render

namespace keyhold::render {
namespace {

std::string dbText(double gain) {
    if (!(gain > 0)) {
        return "-inf dBFS";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dBFS", 20.0 * std::log10(gain));
    return text;
}

std::string secondsText(std::int64_t frames, std::uint32_t rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", rate > 0 ? static_cast<double>(frames) / rate : 0.0);
    return text;
}

std::string jsonNumber(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

} // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string statsLine(const RenderOutcome& outcome) {
    const double audioSeconds =
        outcome.sampleRate > 0 ? static_cast<double>(outcome.frames) / outcome.sampleRate : 0.0;
    char line[256];
    std::snprintf(
        line, sizeof line,
        "%lld frames (%.3f s at %u Hz) in %.3f s: %.1fx real time; %lld MIDI events sent, %lld at or "
        "after the end dropped; peak %s, %lld samples clipped",
        static_cast<long long>(outcome.frames), audioSeconds, outcome.sampleRate, outcome.seconds,
        outcome.seconds > 0 ? audioSeconds / outcome.seconds : INFINITY,
        static_cast<long long>(outcome.eventsSent), static_cast<long long>(outcome.eventsDropped),
        dbText(outcome.outputPeak).c_str(), static_cast<long long>(outcome.clippedSamples));
    return line;
}

std::string statsJson(const RenderOutcome& outcome) {
    const double audioSeconds =
        outcome.sampleRate > 0 ? static_cast<double>(outcome.frames) / outcome.sampleRate : 0.0;
    std::string out = "{";
    out += "\"output\": " + jsonString(outcome.output);
    out += ", \"frames\": " + std::to_string(outcome.frames);
    out += ", \"sample_rate\": " + std::to_string(outcome.sampleRate);
    out += ", \"audio_seconds\": " + jsonNumber(audioSeconds);
    out += ", \"render_seconds\": " + jsonNumber(outcome.seconds);
    out += ", \"real_time_factor\": " +
           jsonNumber(outcome.seconds > 0 ? audioSeconds / outcome.seconds : INFINITY);
    out += ", \"events_sent\": " + std::to_string(outcome.eventsSent);
    out += ", \"events_dropped\": " + std::to_string(outcome.eventsDropped);
    out += ", \"notes_sent\": " + std::to_string(outcome.notesInside);
    out += ", \"gain_db\": " + jsonNumber(outcome.gainDb);
    out += ", \"peak_dbfs\": " +
           jsonNumber(outcome.outputPeak > 0 ? 20.0 * std::log10(outcome.outputPeak) : -INFINITY);
    out += ", \"clipped_samples\": " + std::to_string(outcome.clippedSamples);
    return out + "}";
}

std::vector<std::string> renderWarnings(const RenderOutcome& outcome) {
    std::vector<std::string> lines;
    const std::string name = outcome.output == "-" ? "standard output" : outcome.output;
    // One line for every type: a float output keeps the overs, and the next program to read it may not.
    if (outcome.outputPeak > 1.0 || outcome.clippedSamples > 0) {
        std::string line = "warning: " + name + ": peak " + dbText(outcome.outputPeak) +
                           (outcome.outputPeak > 1.0 ? ", above full scale" : "");
        if (outcome.outputClips) {
            line += " (" + std::to_string(outcome.clippedSamples) + " samples clipped)";
        }
        lines.push_back(line +
                        "; overlapping notes add up: lower --gain, or use --normalize or --merge-notes");
    }
    if (outcome.notesInside == 0) {
        if (outcome.firstNoteSample < 0) {
            lines.push_back(
                "warning: no note in the MIDI file opens the gate; the output is the floor alone");
        } else {
            lines.push_back("warning: no note falls inside the audio (" +
                            secondsText(outcome.frames, outcome.sampleRate) + "; the first note is at " +
                            secondsText(outcome.firstNoteSample, outcome.sampleRate) +
                            "); the output is the floor alone");
        }
    }
    if (outcome.eventsDropped > 0) {
        lines.push_back("warning: " + std::to_string(outcome.eventsDropped) +
                        " MIDI events at or after the end of the audio (" +
                        secondsText(outcome.frames, outcome.sampleRate) + ") were not sent");
    }
    return lines;
}

} // namespace keyhold::render
