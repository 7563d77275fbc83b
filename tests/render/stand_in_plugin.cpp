// A tiny stand-in effect for the renderer's tests: a sample-exact gate whose level is the last note-on's
// velocity / 127 (0 after a note-off), channel 1 at half that. It logs what the host did to the file named
// by KEYHOLD_STAND_IN_LOG, when set: lifecycle calls, parameters and every MIDI event at its absolute sample.
// With KEYHOLD_STAND_IN_NO_REPLACING set it offers only the accumulating processing call; with
// KEYHOLD_STAND_IN_SLOW_US set it sleeps that many microseconds per block, so a render lasts long enough to
// be interrupted.
//
// Built as three modules: the working effect, one whose entry point returns null (STAND_IN_NULL_ENTRY) and
// one that exports no entry point at all (STAND_IN_NO_ENTRY).
#include "vst2/abi/vst_abi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct StandIn {
    AEffect effect{};
    float parameters[3] = {0.25f, 0.0f, 0.0f};
    float level = 0.0f;
    long long position = 0; // absolute sample of the next block's first frame
    int maxBlock = 0;
    long long blocks = 0;
    struct Pending {
        int offset;
        float level;
    };
    std::vector<Pending> pending;
    std::FILE* log = nullptr;
    unsigned slowMicros = 0;

    void note(const char* format, double a = 0, double b = 0) {
        if (log != nullptr) {
            std::fprintf(log, format, a, b);
            std::fputc('\n', log);
        }
    }

    // Applies the pending level changes at their offsets while rendering `frames` samples.
    template <bool Add> void render(float** in, float** out, int frames) {
        std::size_t next = 0;
        for (int i = 0; i < frames; ++i) {
            while (next < pending.size() && pending[next].offset <= i) {
                level = pending[next++].level;
            }
            const float a = in[0][i] * level;
            const float b = in[1][i] * level * 0.5f;
            out[0][i] = Add ? out[0][i] + a : a;
            out[1][i] = Add ? out[1][i] + b : b;
        }
        while (next < pending.size()) {
            level = pending[next++].level;
        }
        pending.clear();
        if (slowMicros > 0) {
            ::usleep(slowMicros);
        }
        position += frames;
        maxBlock = std::max(maxBlock, frames);
        ++blocks;
    }
};

constexpr const char* kParameterNames[] = {"first", "second", "third"};

StandIn* self(AEffect* e) {
    return static_cast<StandIn*>(e->object);
}

VstIntPtr VST_CALL dispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                              float opt) {
    StandIn* s = self(e);
    auto copy = [ptr](const char* text) {
        std::snprintf(static_cast<char*>(ptr), 64, "%s", text);
        return 1;
    };
    switch (opcode) {
    case effOpen:
        s->note("open");
        return 0;
    case effClose:
        s->note("blocks %.0f max %.0f", static_cast<double>(s->blocks), s->maxBlock);
        s->note("close");
        if (s->log != nullptr) {
            std::fclose(s->log);
        }
        delete s;
        return 1;
    case effSetSampleRate:
        s->note("rate %.0f", opt);
        return 0;
    case effSetBlockSize:
        s->note("block %.0f", static_cast<double>(value));
        return 0;
    case effMainsChanged:
        s->note("mains %.0f", static_cast<double>(value));
        return 0;
    case effProcessEvents: {
        auto* events = static_cast<VstEvents*>(ptr);
        for (int i = 0; i < events->numEvents; ++i) {
            auto* midi = reinterpret_cast<VstMidiEvent*>(events->events[i]);
            const int status = static_cast<unsigned char>(midi->midiData[0]);
            const int data1 = static_cast<unsigned char>(midi->midiData[1]);
            const int data2 = static_cast<unsigned char>(midi->midiData[2]);
            if (s->log != nullptr) {
                std::fprintf(s->log, "event %lld %02x %02x %02x\n", s->position + midi->deltaFrames, status,
                             data1, data2);
            }
            if ((status & 0xF0) == 0x90 && data2 != 0) {
                s->pending.push_back({midi->deltaFrames, data2 / 127.0f});
            } else if ((status & 0xF0) == 0x80 || (status & 0xF0) == 0x90) {
                s->pending.push_back({midi->deltaFrames, 0.0f});
            }
        }
        return 1;
    }
    case effGetEffectName:
        return copy("Stand-in");
    case effGetVendorString:
        return copy("Test vendor");
    case effGetProductString:
        return copy("Test product");
    case effGetVendorVersion:
        return 7;
    case effGetParamName:
        return index >= 0 && index < 3 ? copy(kParameterNames[index]) : 0;
    case effGetParamLabel:
        return index >= 0 && index < 3 ? copy("units") : 0;
    case effGetParamDisplay:
        if (index >= 0 && index < 3) {
            std::snprintf(static_cast<char*>(ptr), 16, "%.3f", static_cast<double>(s->parameters[index]));
            return 1;
        }
        return 0;
    case effCanDo:
        return std::string(static_cast<const char*>(ptr)) == "receiveVstMidiEvent" ? 1 : -1;
    default:
        return 0;
    }
}

void VST_CALL processReplacing(AEffect* e, float** in, float** out, VstInt32 frames) {
    self(e)->render<false>(in, out, frames);
}

void VST_CALL process(AEffect* e, float** in, float** out, VstInt32 frames) {
    self(e)->render<true>(in, out, frames);
}

void VST_CALL setParameter(AEffect* e, VstInt32 index, float value) {
    StandIn* s = self(e);
    if (index >= 0 && index < 3) {
        s->parameters[index] = value;
    }
    if (s->log != nullptr) {
        std::fprintf(s->log, "param %d %.9g\n", index, static_cast<double>(value));
    }
}

float VST_CALL getParameter(AEffect* e, VstInt32 index) {
    return index >= 0 && index < 3 ? self(e)->parameters[index] : 0.0f;
}

} // namespace

namespace {

AEffect* makeEffect() {
    auto* s = new StandIn;
    if (const char* path = std::getenv("KEYHOLD_STAND_IN_LOG")) {
        s->log = std::fopen(path, "w");
    }
    if (const char* micros = std::getenv("KEYHOLD_STAND_IN_SLOW_US")) {
        s->slowMicros = static_cast<unsigned>(std::strtoul(micros, nullptr, 10));
    }
    AEffect& e = s->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatcher;
    e.process = process;
    e.processReplacing = processReplacing;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.numPrograms = 1;
    e.numParams = 3;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing | effFlagsCanMono;
    e.ioRatio = 1.0f;
    e.object = s;
    if (std::getenv("KEYHOLD_STAND_IN_NO_REPLACING") != nullptr) {
        e.processReplacing = nullptr;
        e.flags &= ~effFlagsCanReplacing;
    }
    e.uniqueID = fourCharCode('S', 't', 'n', 'd');
    e.version = 3;
    return &e;
}

} // namespace

#if defined(STAND_IN_NO_ENTRY)
// Exported under a name no host looks for.
extern "C" __attribute__((visibility("default"))) AEffect* standInUnrelatedExport() {
    return makeEffect();
}
#else
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
        return nullptr;
    }
#if defined(STAND_IN_NULL_ENTRY)
    static_cast<void>(&makeEffect);
    return nullptr;
#else
    return makeEffect();
#endif
}
#endif
