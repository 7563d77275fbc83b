#include "render_test_support.h"

#include "host/plugin_instance.h"
#include "version_only_host.h"
#include "vst2/abi/vst_abi.h"

#include <sndfile.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace keyhold::render::testing {

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/keyhold-render-test.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    root = name.data();
}

TempFolder::~TempFolder() {
    std::system(("rm -rf '" + root + "'").c_str());
}

std::vector<std::string> TempFolder::entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

Audio noise(int channels, std::size_t frames, std::uint32_t rate, std::uint32_t seed) {
    Audio audio;
    audio.channels = channels;
    audio.rate = rate;
    audio.samples.resize(frames * static_cast<std::size_t>(channels));
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (float& sample : audio.samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    return audio;
}

void writeAudio(const std::string& path, const Audio& audio, int format) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = static_cast<int>(audio.rate);
    info.format = format != 0 ? format : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    }
    sf_writef_float(file, audio.samples.data(), static_cast<sf_count_t>(audio.frames()));
    sf_close(file);
}

Audio readAudio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    }
    Audio audio;
    audio.channels = info.channels;
    audio.rate = static_cast<std::uint32_t>(info.samplerate);
    audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

int audioFormat(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return 0;
    }
    sf_close(file);
    return info.format;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

namespace {
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}
} // namespace

ToolRun runTool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                const std::string& input) {
    TempFolder scratch;
    std::string command = "env";
    for (const auto& [name, value] : env) {
        command += " " + quoted(name + "=" + value);
    }
    command += " " + quoted(KEYHOLD_RENDER_EXE);
    for (const std::string& arg : args) {
        command += " " + quoted(arg);
    }
    command +=
        " >" + quoted(scratch.file("out")) + " 2>" + quoted(scratch.file("err")) + " <" + quoted(input);
    const int status = std::system(command.c_str());
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readText(scratch.file("out"));
    run.err = readText(scratch.file("err"));
    return run;
}

ToolRun runToolIntoPipe(const std::vector<std::string>& args) {
    TempFolder scratch;
    std::string command = "set -o pipefail; " + quoted(KEYHOLD_RENDER_EXE);
    for (const std::string& arg : args) {
        command += " " + quoted(arg);
    }
    command += " 2>" + quoted(scratch.file("err")) + " </dev/null | cat >" + quoted(scratch.file("out"));
    const int status = std::system(("bash -c " + quoted(command)).c_str());
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readText(scratch.file("out"));
    run.err = readText(scratch.file("err"));
    return run;
}

RunningTool::RunningTool(const std::vector<std::string>& args, const std::string& folder,
                         const std::map<std::string, std::string>& env)
    : errPath(folder + "/tool.err") {
    std::vector<std::string> words{KEYHOLD_RENDER_EXE};
    words.insert(words.end(), args.begin(), args.end());
    const std::string outPath = folder + "/tool.out";
    pid = ::fork();
    if (pid == 0) {
        for (const auto& [name, value] : env) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::dup2(in, 0);
        // The test runner may have blocked or ignored signals; the tool starts with the defaults.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            std::signal(number, SIG_DFL);
        }
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

RunningTool::~RunningTool() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        wait();
    }
}

void RunningTool::signal(int number) const {
    ::kill(pid, number);
}

int RunningTool::wait() {
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) {
        return -2;
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RunningTool::err() const {
    return readText(errPath);
}

std::vector<float> driveInProcess(const std::string& plugin, const Audio& input,
                                  const std::vector<SampleEvent>& events, int blockSize, bool add,
                                  const Parameters& parameters) {
    host::Vst2Instance instance(plugin, &host::versionOnlyHost);
    if (!instance.ok()) {
        throw std::runtime_error(instance.error());
    }
    AEffect* fx = instance.effect();
    instance.prepare(static_cast<float>(input.rate), blockSize);
    if (parameters.slope) {
        instance.setParameter(0, *parameters.slope);
    }
    if (parameters.velocityInfluence) {
        instance.setParameter(1, *parameters.velocityInfluence);
    }
    if (parameters.floor) {
        instance.setParameter(2, *parameters.floor);
    }
    instance.resume();

    const std::size_t frames = input.frames();
    std::vector<float> output(2 * frames);
    std::vector<float> in0(static_cast<std::size_t>(blockSize)), in1(in0.size()), out0(in0.size()),
        out1(in0.size());
    std::size_t next = 0;
    for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(blockSize)) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(blockSize), frames - start);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t frame = (start + i) * static_cast<std::size_t>(input.channels);
            in0[i] = input.samples[frame];
            in1[i] = input.samples[frame + (input.channels == 2 ? 1 : 0)];
        }
        std::vector<VstMidiEvent> midi;
        while (next < events.size() && events[next].sample < static_cast<std::int64_t>(start + n)) {
            VstMidiEvent event{};
            event.type = kVstMidiType;
            event.byteSize = sizeof event;
            event.deltaFrames = static_cast<VstInt32>(events[next].sample - static_cast<std::int64_t>(start));
            for (int b = 0; b < 3; ++b) {
                event.midiData[b] = static_cast<char>(events[next].data[b]);
            }
            midi.push_back(event);
            ++next;
        }
        if (!midi.empty()) {
            // VstEvents with room for every pointer after its two-slot array.
            constexpr std::size_t kHeader = offsetof(VstEvents, events) / sizeof(VstIntPtr);
            std::vector<VstIntPtr> storage(kHeader + midi.size() + 2, 0);
            auto* record = reinterpret_cast<VstEvents*>(storage.data());
            record->numEvents = static_cast<VstInt32>(midi.size());
            auto** slots = reinterpret_cast<VstEvent**>(storage.data() + kHeader);
            for (std::size_t i = 0; i < midi.size(); ++i) {
                slots[i] = reinterpret_cast<VstEvent*>(&midi[i]);
            }
            host::dispatch(fx, effProcessEvents, 0, 0, record);
        }
        float* ins[2] = {in0.data(), in1.data()};
        float* outs[2] = {out0.data(), out1.data()};
        if (add) {
            std::fill(out0.begin(), out0.end(), 0.0f);
            std::fill(out1.begin(), out1.end(), 0.0f);
            fx->process(fx, ins, outs, static_cast<VstInt32>(n));
        } else {
            fx->processReplacing(fx, ins, outs, static_cast<VstInt32>(n));
        }
        for (std::size_t i = 0; i < n; ++i) {
            output[2 * (start + i)] = out0[i];
            output[2 * (start + i) + 1] = out1[i];
        }
    }
    return output; // the instance suspends and closes the effect
}

} // namespace keyhold::render::testing
