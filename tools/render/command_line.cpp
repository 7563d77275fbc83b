#include "render/command_line.h"

#include "render/midi_timing.h"
#include "render/parameter_units.h"
#include "render/render_error.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace keyhold::render {
namespace {

double parseNumber(const std::string& option, const std::string& text, bool allowMinusInfinity) {
    if (allowMinusInfinity && (text == "-inf" || text == "-Inf" || text == "-INF" || text == "-oo")) {
        return -INFINITY;
    }
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) {
        throw RenderError(option + ": '" + text + "' is not a number");
    }
    return value;
}

double parseInRange(const std::string& option, const std::string& text, double low, double high,
                    const char* rangeText, bool allowMinusInfinity = false) {
    const double value = parseNumber(option, text, allowMinusInfinity);
    if (!(value >= low && value <= high)) {
        throw RenderError(option + ": " + text + " is out of range (" + rangeText + ")");
    }
    return value;
}

int parseBlockSize(const std::string& option, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE) {
        throw RenderError(option + ": '" + text + "' is not a whole number");
    }
    if (value < 1 || value > 65536) {
        throw RenderError(option + ": " + text + " is out of range (1 to 65536)");
    }
    return static_cast<int>(value);
}

} // namespace

std::string usageText() {
    return std::string(
               "Usage: keyhold-render [options] INPUT MIDI OUTPUT\n"
               "       keyhold-render --demo [FOLDER]\n"
               "       keyhold-render --info [--plugin PATH]\n"
               "\n"
               "Renders the audio file INPUT through the Keyhold gate, played by the Standard MIDI File\n"
               "MIDI, into OUTPUT, driving the plug-in block by block as a host does. INPUT is any file\n"
               "libsndfile reads (WAV, AIFF, FLAC, Ogg...), mono (fed to both inputs) or stereo. OUTPUT is "
               "a\n"
               "32-bit float WAV unless its extension names another type (.aiff, .flac, .ogg...).\n"
               "\n"
               "Options:\n"
               "  --slope-ms MS              attack and release time, 0 to 3000 ms\n"
               "  --velocity-influence X     how far velocity sets a note's level, 0 to 1\n"
               "  --floor-db DB              level while no note sounds, -inf to 0 dB\n"
               "                             (parameters not given keep the plug-in's defaults)\n"
               "  --block N                  block size in samples, 1 to 65536 (default 512)\n"
               "  --process replace|add      processReplacing (default), or process into zeroed outputs\n"
               "  --plugin PATH              the plug-in library (default: Keyhold.so beside this program)\n"
               "  --plot FILE.png            also draw the input, the output and the notes\n"
               "  --stats                    print frames, seconds and speed as a multiple of real time\n"
               "  --info                     show what a host sees of the plug-in, and exit\n"
               "  --demo [FOLDER]            make an input and a MIDI part, render them and draw the\n"
               "                             result into FOLDER (default: demo): demo-in.wav, demo.mid,\n"
               "                             demo-out.wav, demo.png\n"
               "  --help                     show this text\n"
               "\n"
               "MIDI timing:\n") +
           kMidiRoundingRule + "\n";
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    std::vector<std::string> positional;
    bool infoAsked = false;
    bool demoAsked = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> attached;
        if (arg.rfind("--", 0) == 0) {
            const std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                attached = arg.substr(equals + 1);
                arg = arg.substr(0, equals);
            }
        }
        auto value = [&]() -> std::string {
            if (attached) {
                return *attached;
            }
            if (i + 1 >= args.size()) {
                throw RenderError(arg + ": a value is missing");
            }
            return args[++i];
        };
        auto noValue = [&]() {
            if (attached) {
                throw RenderError(arg + " takes no value");
            }
        };

        if (arg == "--help" || arg == "-h") {
            noValue();
            line.action = CommandLine::Action::Help;
            return line;
        } else if (arg == "--slope-ms") {
            line.slope = slopeFromMs(parseInRange(arg, value(), 0.0, kMaxSlopeMs, "0 to 3000"));
        } else if (arg == "--velocity-influence") {
            line.velocityInfluence = static_cast<float>(parseInRange(arg, value(), 0.0, 1.0, "0 to 1"));
        } else if (arg == "--floor-db") {
            line.floor = floorFromDb(parseInRange(arg, value(), -INFINITY, 0.0, "-inf to 0", true));
        } else if (arg == "--block") {
            line.blockSize = parseBlockSize(arg, value());
        } else if (arg == "--process") {
            const std::string mode = value();
            if (mode == "replace") {
                line.mode = ProcessMode::Replace;
            } else if (mode == "add") {
                line.mode = ProcessMode::Add;
            } else {
                throw RenderError(arg + ": '" + mode + "' is neither add nor replace");
            }
        } else if (arg == "--plugin") {
            line.plugin = value();
        } else if (arg == "--plot") {
            line.plotPath = value();
        } else if (arg == "--stats") {
            noValue();
            line.stats = true;
        } else if (arg == "--info") {
            noValue();
            infoAsked = true;
        } else if (arg == "--demo") {
            demoAsked = true;
            if (attached) {
                line.demoFolder = *attached;
            } else if (i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0) {
                line.demoFolder = args[++i];
            }
        } else if (arg == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                              args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw RenderError(arg + ": unknown option (see --help)");
        } else {
            positional.push_back(arg);
        }
    }

    if (infoAsked && demoAsked) {
        throw RenderError("--info and --demo cannot be combined");
    }
    if (infoAsked || demoAsked) {
        if (!positional.empty()) {
            throw RenderError(std::string(infoAsked ? "--info" : "--demo") + " takes no input files");
        }
        line.action = infoAsked ? CommandLine::Action::Info : CommandLine::Action::Demo;
        return line;
    }
    if (positional.size() != 3) {
        throw RenderError(positional.empty()
                              ? "give INPUT MIDI OUTPUT, or --demo (see --help)"
                              : "expected INPUT MIDI OUTPUT, got " + std::to_string(positional.size()) +
                                    " file name(s) (see --help)");
    }
    line.input = positional[0];
    line.midi = positional[1];
    line.output = positional[2];
    return line;
}

} // namespace keyhold::render
