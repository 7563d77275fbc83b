#include "render/demo.h"

#include "core/parameters.h"
#include "render/audio_file.h"
#include "render/midi_file_writer.h"
#include "render/render_error.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sys/stat.h>

namespace keyhold::render {
namespace {

constexpr int kTicksPerQuarter = 480;
constexpr int kSixteenth = kTicksPerQuarter / 4;
constexpr int kBar = 4 * kTicksPerQuarter;
constexpr std::uint32_t kTempo = 500000; // 120 beats per minute: a bar is two seconds
constexpr double kShortSlopeMs = 4.0;
constexpr double kLongSlopeMs = 250.0;
constexpr double kLongSlopeFrom = 4.0; // seconds, a block boundary at every block size the demo uses
constexpr double kVelocityInfluence = 0.7;
constexpr double kFloorDb = -20.0;

double midiFrequency(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

void makeFolder(const std::string& folder) {
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        partial = folder.substr(0, pos);
        if (partial.empty() || ::mkdir(partial.c_str(), 0777) == 0 || errno == EEXIST) {
            continue;
        }
        throw RenderError(folder, std::string("cannot create the demo folder: ") + std::strerror(errno));
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw RenderError(folder, "is not a folder");
    }
}

SmfWriter demoPart() {
    SmfWriter file(1, kTicksPerQuarter);
    SmfTrackWriter& conductor = file.addTrack();
    conductor.meta(0, 0x03, "Keyhold demo");
    conductor.tempo(0, kTempo);
    SmfTrackWriter& part = file.addTrack();
    part.meta(0, 0x03, "gate");

    // Bars 1 and 2: a sixteenth-note rhythm with accents on the beats, short notes and the 4 ms slope.
    const char* pattern = "x.xxx.x.xx.xx..x"; // one bar of sixteenths
    for (int bar = 0; bar < 2; ++bar) {
        for (int step = 0; step < 16; ++step) {
            if (pattern[step] != 'x') {
                continue;
            }
            const std::uint64_t at = static_cast<std::uint64_t>(bar * kBar + step * kSixteenth);
            const int velocity = step % 4 == 0 ? 127 : step % 2 == 0 ? 84 : 46;
            part.noteOn(at, 0, 60, velocity);
            part.noteOff(at + kSixteenth / 2, 0, 60);
        }
    }
    // Under the second bar's rhythm a held note overlaps it: the two voices add up.
    part.noteOn(kBar + 2 * kTicksPerQuarter, 0, 48, 100);
    part.noteOff(2 * kBar - kSixteenth, 0, 48);

    // Bars 3 and 4, with the 250 ms slope: long overlapping notes that swell in and out, then silence.
    struct Long {
        int note;
        double startBeat, lengthBeats;
        int velocity;
    };
    const Long longs[] = {{64, 8.0, 2.0, 110}, {67, 9.0, 2.5, 70}, {72, 12.0, 1.5, 127}, {69, 13.0, 1.0, 55}};
    for (const Long& note : longs) {
        const auto start = static_cast<std::uint64_t>(note.startBeat * kTicksPerQuarter);
        part.noteOn(start, 1, note.note, note.velocity);
        part.noteOff(start + static_cast<std::uint64_t>(note.lengthBeats * kTicksPerQuarter), 1, note.note);
    }
    return file;
}

} // namespace

std::vector<float> synthesiseDemoPad() {
    const auto frames = static_cast<std::size_t>(kDemoSeconds * kDemoSampleRate);
    std::vector<float> out(2 * frames, 0.0f);
    const int chords[2][5] = {{45, 52, 55, 59, 60},
                              {41, 48, 52, 57, 64}}; // Am9, then Fmaj9 over two bars each
    std::vector<double> left(frames, 0.0), right(frames, 0.0);
    const double twoPi = 2.0 * std::numbers::pi;
    for (int chord = 0; chord < 2; ++chord) {
        for (int v = 0; v < 5; ++v) {
            const double pan = 0.5 + 0.35 * ((v % 2 == 0) ? -1.0 : 1.0) * (v + 1) / 5.0;
            for (int detune = -1; detune <= 1; detune += 2) {
                const double frequency = midiFrequency(chords[chord][v]) * (1.0 + detune * 0.0018);
                for (std::size_t i = 0; i < frames; ++i) {
                    const double t = static_cast<double>(i) / kDemoSampleRate;
                    // Each chord holds for four seconds with a short cross-fade into the next.
                    const double edge = 4.0 * chord;
                    double envelope = std::clamp((t - edge + 0.05) / 0.1, 0.0, 1.0) *
                                      std::clamp((edge + 4.05 - t) / 0.1, 0.0, 1.0);
                    if (chord == 0 && t < 0.05) {
                        envelope = 1.0;
                    }
                    if (envelope == 0.0) {
                        continue;
                    }
                    const double tremolo = 0.8 + 0.2 * std::sin(twoPi * (0.23 + 0.07 * v) * t + v);
                    double sample = 0;
                    for (int h = 1; h <= 6; ++h) {
                        const double brightness = 0.55 + 0.45 * std::sin(twoPi * 0.125 * t + h * 0.7);
                        sample += std::sin(twoPi * frequency * h * t + h * v) * brightness / h;
                    }
                    sample *= envelope * tremolo;
                    left[i] += sample * (1.0 - pan);
                    right[i] += sample * pan;
                }
            }
        }
    }
    double peak = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    }
    const double gain = peak > 0 ? 0.5 / peak : 0.0; // -6 dBFS, room for overlapping notes to add up
    for (std::size_t i = 0; i < frames; ++i) {
        out[2 * i] = static_cast<float>(left[i] * gain);
        out[2 * i + 1] = static_cast<float>(right[i] * gain);
    }
    return out;
}

RenderOutcome runDemo(const CommandLine& settings) {
    const std::string folder = settings.demoFolder.empty() ? "." : settings.demoFolder;
    makeFolder(folder);
    const std::string input = folder + "/demo-in.wav";
    const std::string midi = folder + "/demo.mid";

    const std::vector<float> pad = synthesiseDemoPad();
    AudioWriter padWriter(input, kDemoSampleRate, 2);
    padWriter.write(pad.data(), pad.size() / 2);
    padWriter.commit();
    demoPart().writeFile(midi);

    RenderRequest request;
    request.settings = settings;
    request.settings.input = input;
    request.settings.midi = midi;
    request.settings.output = folder + "/demo-out.wav";
    request.settings.plotPath = folder + "/demo.png";
    request.settings.slope = slopeForRampMilliseconds(kShortSlopeMs);
    request.settings.velocityInfluence = static_cast<float>(kVelocityInfluence);
    request.settings.floor = floorForDecibels(kFloorDb);
    request.automation.push_back({static_cast<std::int64_t>(kLongSlopeFrom * kDemoSampleRate), kSlope,
                                  slopeForRampMilliseconds(kLongSlopeMs)});
    request.plotTitle = "Keyhold demo: a pad gated by a MIDI part";
    char subtitle[160];
    std::snprintf(subtitle, sizeof subtitle,
                  "slope %.0f ms, then %.0f ms from %.0f s   velocity influence %.2f   floor %.0f dB",
                  kShortSlopeMs, kLongSlopeMs, kLongSlopeFrom, kVelocityInfluence, kFloorDb);
    request.plotSubtitle = subtitle;
    return runRender(request);
}

} // namespace keyhold::render
