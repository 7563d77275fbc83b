#include "render/command_line.h"

#include "core/parameters.h"
#include "keyhold/version.h"
#include "render/midi_timing.h"
#include "render/render_error.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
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

// One whole number (digits only) at `at` in `text`, or a note name when names are taken: a letter A to G,
// any number of sharps (#) or flats (b), and an octave from -1 to 9, counted as the picture labels notes (C4
// is 60, C-1 is 0). Returns how many characters it took, 0 when there is no number or name there.
std::size_t readValue(const std::string& text, std::size_t at, bool names, long& value) {
    std::size_t i = at;
    if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = std::min(value * 10 + (text[i] - '0'), 1000000L);
            ++i;
        }
        return i - at;
    }
    static constexpr int kPitch[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (!names || i >= text.size()) {
        return 0;
    }
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    if (letter < 'A' || letter > 'G') {
        return 0;
    }
    long pitch = kPitch[letter - 'A'];
    ++i;
    for (; i < text.size() && (text[i] == '#' || text[i] == 'b'); ++i) {
        pitch += text[i] == '#' ? 1 : -1;
    }
    long octave = 0;
    if (text.compare(i, 2, "-1") == 0) {
        octave = -1;
        i += 2;
    } else if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        octave = text[i] - '0';
        ++i;
    } else {
        return 0;
    }
    value = (octave + 1) * 12 + pitch;
    return i - at;
}

// "1,2,10" or "3-5,9": whole numbers (or note names) from low to high.
std::vector<int> parseList(const std::string& option, const std::string& text, int low, int high,
                           bool names = false) {
    const std::string example = names ? "36,38,C4-G4" : "1,3-5";
    const std::string range =
        std::to_string(low) + " to " + std::to_string(high) + (names ? ", C-1 to G9" : "");
    std::vector<int> values;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        long from = 0;
        long to = 0;
        const std::size_t firstLength = readValue(item, 0, names, from);
        std::size_t length = firstLength;
        std::size_t lastLength = 0;
        if (firstLength > 0 && length < item.size() && item[length] == '-') {
            lastLength = readValue(item, length + 1, names, to);
            length += 1 + lastLength;
        } else {
            to = from;
        }
        if (firstLength == 0 || length != item.size() || (item[firstLength] == '-' && lastLength == 0)) {
            throw RenderError(option + ": '" + (text.find(',') == std::string::npos ? item : text) +
                              "' is not a list of " + (names ? "notes" : "numbers") + " such as " + example);
        }
        for (const auto& [value, part] :
             {std::pair{from, item.substr(0, firstLength)},
              std::pair{to, item.substr(item.size() - (lastLength > 0 ? lastLength : firstLength))}}) {
            if (value < low || value > high) {
                throw RenderError(option + ": " + part + " is out of range (" + range + ")");
            }
        }
        if (from > to) {
            throw RenderError(option + ": " + item + " is an inverted range; give the lower end first (" +
                              item.substr(firstLength + 1) + "-" + item.substr(0, firstLength) + ")");
        }
        for (long v = from; v <= to; ++v) {
            values.push_back(static_cast<int>(v));
        }
        start = comma + 1;
    }
    return values;
}

} // namespace

const char* toolVersion() {
    return KEYHOLD_VERSION;
}

// The slope's range as the help and the errors give it, from the parameter table's taper.
static std::string slopeRangeText() {
    char text[32];
    std::snprintf(text, sizeof text, "0 to %g", kMaxRampMilliseconds);
    return text;
}

std::string usageText() {
    return std::string(
               "Usage: keyhold-render [options] INPUT MIDI OUTPUT\n"
               "       keyhold-render [options] --batch INPUT MIDI OUTPUT [INPUT MIDI OUTPUT]...\n"
               "       keyhold-render --demo [FOLDER]\n"
               "       keyhold-render --info [--json] [--plugin PATH]\n"
               "\n"
               "Renders the audio file INPUT through the Keyhold gate, played by the Standard MIDI File\n"
               "MIDI, into OUTPUT, driving the plug-in block by block as a host does. INPUT is any file\n"
               "libsndfile reads (WAV, AIFF, FLAC, Ogg...), mono (fed to both inputs) or stereo. OUTPUT is "
               "a\n"
               "32-bit float WAV unless its extension names another type (.aiff, .flac, .ogg...). \"-\" as\n"
               "INPUT or MIDI reads standard input, as OUTPUT writes standard output (a WAV stream unless\n"
               "--type says otherwise). A symlink is written through; FIFOs and devices are written into.\n"
               "\n"
               "Options:\n"
               "  --slope-ms MS              attack and release time, " +
               slopeRangeText() +
               " ms\n"
               "  --velocity-influence X     how far velocity sets a note's level, 0 to 1\n"
               "  --floor-db DB              level while no note sounds, -inf to 0 dB\n"
               "                             (parameters not given keep the plug-in's defaults)\n"
               "  --block N                  block size in samples, 1 to 65536 (default 512)\n"
               "  --process replace|add      processReplacing (default), or process into zeroed outputs\n"
               "  --channel LIST             only these MIDI channels open the gate, 1 to 16 (1,2,10 or "
               "1-9)\n"
               "  --track LIST               only these tracks of the MIDI file, counted from 1\n"
               "  --notes LIST               only these notes, 0 to 127 or C-1 to G9, with sharps (#) and\n"
               "                             flats (b): 36,38,42 or C4-G4 (60 is C4, middle C; 36 is C2)\n"
               "  --merge-notes              overlapping notes are one key: the gate opens when a note\n"
               "                             starts while none is held, at that note's velocity, and\n"
               "                             closes when the last held note ends, on every channel\n"
               "  --gain DB                  scale the output by DB decibels (the plug-in's sum is kept)\n"
               "  --normalize                scale the whole output so its peak is -0.1 dBFS\n"
               "  --type TYPE                output type when the name has no extension or is -\n"
               "                             (wav, rf64, w64, aiff, flac, ogg, caf, au...)\n"
               "  --encoding E               pcm16, pcm24, pcm32, float, double, ulaw, alaw, vorbis,\n"
               "                             opus or mp3, as the type allows\n"
               "  --plugin PATH              the plug-in library (default: Keyhold.so beside this program,\n"
               "                             then where it is installed, then VST_PATH, LXVST_PATH,\n"
               "                             ~/.vst, /usr/local/lib/vst, /usr/lib/vst)\n"
               "  --plot FILE.png            also draw the input, the output and the notes\n"
               "  --stats                    print frames, seconds and speed as a multiple of real time\n"
               "  --json                     --stats and --info as JSON\n"
               "  --batch                    render each INPUT MIDI OUTPUT triple, several at once, and\n"
               "                             print one summary\n"
               "  --jobs N                   renders at once in a batch (default: one per core)\n"
               "  -q, --quiet                no progress bar and no warnings\n"
               "  --info                     show what a host sees of the plug-in, and exit\n"
               "  --demo [FOLDER]            make an input and a MIDI part, render them and draw the\n"
               "                             result into FOLDER (default: demo): demo-in.wav, demo.mid,\n"
               "                             demo-out.wav, demo.png\n"
               "  --help                     show this text\n"
               "  --version                  show the version\n"
               "\n"
               "MIDI timing:\n") +
           kMidiRoundingRule + "\n";
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    std::vector<std::string> positional;
    bool infoAsked = false;
    bool demoAsked = false;
    bool jobsAsked = false;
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
            line.slope = slopeForRampMilliseconds(
                parseInRange(arg, value(), 0.0, kMaxRampMilliseconds, slopeRangeText().c_str()));
        } else if (arg == "--velocity-influence") {
            line.velocityInfluence = static_cast<float>(parseInRange(arg, value(), 0.0, 1.0, "0 to 1"));
        } else if (arg == "--floor-db") {
            line.floor = floorForDecibels(parseInRange(arg, value(), -INFINITY, 0.0, "-inf to 0", true));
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
        } else if (arg == "--version") {
            noValue();
            line.action = CommandLine::Action::Version;
            return line;
        } else if (arg == "-q" || arg == "--quiet") {
            noValue();
            line.quiet = true;
        } else if (arg == "--json") {
            noValue();
            line.json = true;
        } else if (arg == "--channel") {
            line.filter.channels = 0;
            for (int channel : parseList(arg, value(), 1, 16)) {
                line.filter.channels =
                    static_cast<std::uint16_t>(line.filter.channels | (1u << (channel - 1)));
            }
        } else if (arg == "--track") {
            line.filter.tracks = parseList(arg, value(), 1, 65535);
        } else if (arg == "--notes") {
            line.filter.notes.reset();
            for (int note : parseList(arg, value(), 0, 127, true)) {
                line.filter.notes.set(static_cast<std::size_t>(note));
            }
        } else if (arg == "--merge-notes") {
            noValue();
            line.filter.mergeNotes = true;
        } else if (arg == "--gain") {
            line.gainDb = parseInRange(arg, value(), -120.0, 60.0, "-120 to 60");
        } else if (arg == "--normalize") {
            noValue();
            line.normalize = true;
        } else if (arg == "--type") {
            line.encoding.type = value();
        } else if (arg == "--encoding") {
            line.encoding.encoding = value();
        } else if (arg == "--batch") {
            noValue();
            line.action = CommandLine::Action::Batch;
        } else if (arg == "--jobs") {
            const std::string text = value();
            line.jobs = static_cast<int>(parseList(arg, text, 1, 1024).front());
            jobsAsked = true;
            if (text.find_first_of(",-") != std::string::npos) {
                throw RenderError(arg + ": '" + text + "' is not a whole number");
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
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            throw RenderError(arg + ": unknown option (see --help)");
        } else {
            positional.push_back(arg);
        }
    }

    if (infoAsked && demoAsked) {
        throw RenderError("--info and --demo cannot be combined");
    }
    if (jobsAsked && line.action != CommandLine::Action::Batch) {
        throw RenderError("--jobs sets how many renders of a batch run at once; it needs --batch");
    }
    if (infoAsked || demoAsked) {
        if (!positional.empty()) {
            throw RenderError(std::string(infoAsked ? "--info" : "--demo") + " takes no input files");
        }
        line.action = infoAsked ? CommandLine::Action::Info : CommandLine::Action::Demo;
        return line;
    }
    if (line.action == CommandLine::Action::Batch) {
        if (positional.empty() || positional.size() % 3 != 0) {
            throw RenderError("--batch: expected INPUT MIDI OUTPUT triples, got " +
                              std::to_string(positional.size()) + " file name(s)");
        }
        if (!line.plotPath.empty()) {
            throw RenderError("--plot draws one render; it cannot be combined with --batch");
        }
        if (std::find(positional.begin(), positional.end(), "-") != positional.end()) {
            throw RenderError("--batch: \"-\" (standard input or output) cannot be one of a batch's files");
        }
        line.batchFiles = positional;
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
