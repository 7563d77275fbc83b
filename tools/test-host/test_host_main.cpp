// keyhold-test-host: a minimal VST 2 host with a window, to look at the panel without a DAW and to drive it
// from scripts. It loads the plug-in through `main`, opens the editor in a top-level X window, idles it
// about 60 times a second and logs every host callback.
//
//   keyhold-test-host [options] [PLUGIN.so]     (default: Keyhold.so beside this program, else installed)
//     --seconds S            close after S seconds (default: when the window is closed or on Ctrl+C)
//     --cycles N             open and close the editor N times, then exit
//     --stats                with --cycles: log memory, descriptors and X server counts after each cycle
//     --destroy-parent-first with --cycles: take the host window down before closing the editor
//     --argb                 make the host window 32-bit with alpha, as compositing hosts do
//     --set INDEX=VALUE      set a parameter before the editor opens (repeatable)
//     --hold-note            play a note-on (middle C) in one block before the editor opens, and hold it
//     --log FILE             log to FILE instead of standard output
// SIGUSR1 logs the parameters ("params SLOPE VELOCITY FLOOR"); SIGTERM and SIGINT end the run.
#include "host/plugin_library.h"
#include "host_log.h"
#include "host_session.h"
#include "host_window.h"
#include "keyhold/install_dirs.h"
#include "keyhold/version.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using keyhold::host::dispatch;
using keyhold::testhost::HostLog;
using keyhold::testhost::HostWindow;

HostLog hostLog;

struct Options : keyhold::testhost::HostOptions {
    std::string plugin;
    std::vector<std::pair<int, float>> parameters;
    bool holdNote = false;
};

VstIntPtr VST_CALL hostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*,
                                float opt) {
    hostLog.callback(opcode, index, value, opt);
    return opcode == audioMasterVersion ? 2400 : 0;
}

std::string besideThisProgram(const char* file) {
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
    const std::size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + file;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (keyhold::testhost::parseHostOption(argc, argv, i, options)) {
            continue;
        }
        if (arg == "--set" && i + 1 < argc) {
            int index = 0;
            float value = 0.0f;
            if (std::sscanf(argv[++i], "%d=%f", &index, &value) != 2) {
                return false;
            }
            options.parameters.emplace_back(index, value);
        } else if (arg == "--hold-note") {
            options.holdNote = true;
        } else if (!arg.starts_with("--") && options.plugin.empty()) {
            options.plugin = arg;
        } else {
            return false;
        }
    }
    if (options.scale != 1.0) {
        return false; // VST 2 has no call that passes a scale
    }
    if (options.plugin.empty()) {
        // A build tree has the plug-in beside this program; an install has it in the VST folder of the same
        // prefix.
        options.plugin = besideThisProgram("Keyhold.so");
        const std::string installed = besideThisProgram(KEYHOLD_VST2_DIR_FROM_BIN "/Keyhold.so");
        if (access(options.plugin.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) {
            options.plugin = installed;
        }
    }
    return true;
}

// The editor, opened on the host window, idled and closed through the plug-in's dispatcher.
class EditorSession : public keyhold::testhost::PanelSession {
public:
    explicit EditorSession(AEffect* effect) : effect(effect) {}

    bool open(HostWindow& window) override {
        const VstIntPtr opened = dispatch(effect, effEditOpen, 0, 0,
                                          reinterpret_cast<void*>(static_cast<std::uintptr_t>(window.id())));
        hostLog.line("editor-open %lld window 0x%x", static_cast<long long>(opened),
                     opened != 0 ? window.firstChild() : 0u);
        return opened != 0;
    }
    void turn(int) override { dispatch(effect, effEditIdle); }
    void close() override {
        dispatch(effect, effEditClose);
        hostLog.line("editor-close");
    }
    void logValues() override {
        hostLog.line("params %.9g %.9g %.9g", static_cast<double>(effect->getParameter(effect, 0)),
                     static_cast<double>(effect->getParameter(effect, 1)),
                     static_cast<double>(effect->getParameter(effect, 2)));
    }

private:
    AEffect* effect;
};

// One block with a note-on, through effProcessEvents and processReplacing, as a host plays one: the note
// sounds from then on, and the panel's gate light with it.
void playNoteOn(AEffect* effect) {
    VstMidiEvent note = {};
    note.type = kVstMidiType;
    note.byteSize = sizeof note;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    VstEvents events = {};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    dispatch(effect, effProcessEvents, 0, 0, &events);
    std::vector<float> in(512), out0(512), out1(512);
    float* inputs[] = {in.data(), in.data()};
    float* outputs[] = {out0.data(), out1.data()};
    effect->processReplacing(effect, inputs, outputs, 512);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = keyhold::testhost::startHost(
            parse(argc, argv, options), argv[0],
            "[--set INDEX=VALUE]... [--hold-note] [--log FILE] [PLUGIN.so]", hostLog, options);
        status != 0) {
        return status;
    }

    keyhold::host::PluginLibrary library;
    if (!library.load(options.plugin)) {
        std::fprintf(stderr, "cannot load %s: %s\n", options.plugin.c_str(), library.error().c_str());
        return 1;
    }
    AEffect* effect = library.entry("main")(&hostCallback);
    if (effect == nullptr) {
        std::fprintf(stderr, "%s: main answered no effect\n", options.plugin.c_str());
        return 1;
    }
    dispatch(effect, effOpen);
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(effect, effSetBlockSize, 0, 512);
    dispatch(effect, effMainsChanged, 0, 1);
    for (const auto& [index, value] : options.parameters) {
        effect->setParameter(effect, index, value);
    }
    if (options.holdNote) {
        playNoteOn(effect);
    }

    int status = 1;
    EditorSession editor(effect);
    ERect* rect = nullptr;
    HostWindow window;
    if (dispatch(effect, effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr) {
        std::fprintf(stderr, "the plug-in has no editor\n");
    } else if (!window.connect()) {
        std::fprintf(stderr, "cannot reach an X display (is DISPLAY set?)\n");
    } else {
        const int width = rect->right - rect->left;
        const int height = rect->bottom - rect->top;
        if (!window.create(width, height, options.argb, KEYHOLD_NAME)) {
            std::fprintf(stderr, "cannot make the host window\n");
        } else {
            hostLog.line("host-window 0x%x", window.id());
            status = options.cycles > 0
                         ? keyhold::testhost::runCycles(editor, window, options, hostLog, width, height, 0)
                         : keyhold::testhost::runWindow(editor, window, options,
                                                        keyhold::testhost::Pacing::FrameClock);
        }
    }
    editor.logValues();
    dispatch(effect, effMainsChanged, 0, 0);
    dispatch(effect, effClose);
    return status;
}
