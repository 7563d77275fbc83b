#include "byte_reader.h"
#include "fuzz_host.h"
#include "scripts.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace keyhold::fuzz {

namespace {

constexpr std::uint8_t kUntouched = 0x5A;
// Room the plug-in asks of a host for a parameter text: the label "influence" and its terminator.
constexpr std::size_t kParameterTextRoom = 10;
// A host text without a terminator is safe only when it is longer than any name the plug-in keeps.
constexpr std::size_t kUnterminatedMinimum = 32;

// A host buffer of exactly this size, filled with a marker so that untouched bytes can be recognised.
struct HostBuffer {
    explicit HostBuffer(std::size_t size) : size(size), bytes(new char[size]) {
        std::memset(bytes.get(), kUntouched, size);
    }
    bool terminated() const { return std::memchr(bytes.get(), '\0', size) != nullptr; }
    bool untouched() const {
        return std::all_of(bytes.get(), bytes.get() + size,
                           [](char c) { return static_cast<std::uint8_t>(c) == kUntouched; });
    }
    std::size_t size;
    std::unique_ptr<char[]> bytes;
};

class TextScript {
public:
    TextScript(const std::uint8_t* data, std::size_t size) : in(data, size) {}

    std::string run() {
        effect = openEffect();
        if (effect == nullptr) {
            return "the entry point made no effect";
        }
        while (!in.empty() && failure.empty()) {
            step();
        }
        if (failure.empty()) {
            checkProgramName();
        }
        closeEffect(effect);
        return failure;
    }

private:
    void step() {
        switch (in.byte() % 7) {
        case 0:
            setProgramName();
            break;
        case 1:
            checkProgramName();
            break;
        case 2:
            parameterText(index());
            break;
        case 3:
            setParameterThenShow();
            break;
        case 4:
            canDo();
            break;
        case 5:
            identity();
            break;
        default:
            effect->getParameter(effect, index());
            dispatch(effect, effSetProgram, 0, in.i32());
            if (dispatch(effect, effGetProgram) != 0) {
                failure = "the only program is not program 0";
            }
            break;
        }
    }

    VstInt32 index() {
        const std::uint8_t which = in.byte();
        return which < 200 ? static_cast<VstInt32>(which % 6) - 1 : in.i32();
    }

    void setProgramName() {
        const bool terminated = (in.byte() & 1) != 0;
        std::size_t length = in.u16() % 1024;
        if (!terminated) {
            length += kUnterminatedMinimum;
        }
        std::unique_ptr<char[]> name(new char[length + (terminated ? 1 : 0)]);
        for (std::size_t i = 0; i < length; ++i) {
            name[i] = static_cast<char>(in.byte());
        }
        if (terminated) {
            name[length] = '\0';
        }
        programName.assign(name.get(), strnlen(name.get(), length));
        dispatch(effect, effSetProgramName, 0, 0, name.get());
    }

    // The name read back is as much of the name last set as fits the host's buffer.
    void checkProgramName() {
        HostBuffer buffer(kVstMaxProgNameLen);
        dispatch(effect, effGetProgramName, 0, 0, buffer.bytes.get());
        if (!buffer.terminated()) {
            failure = "program name without a terminator in the host's buffer";
            return;
        }
        const std::size_t fits = std::min<std::size_t>(programName.size(), kVstMaxProgNameLen - 1);
        if (programName.compare(0, fits, buffer.bytes.get()) != 0) {
            failure = "program name read back is not the one set";
        }
    }

    void parameterText(VstInt32 index) {
        static constexpr VstInt32 kOpcodes[] = {effGetParamName, effGetParamLabel, effGetParamDisplay};
        for (VstInt32 opcode : kOpcodes) {
            HostBuffer buffer(kParameterTextRoom);
            dispatch(effect, opcode, index, 0, buffer.bytes.get());
            const bool known = index >= 0 && index < 3;
            if (known && !buffer.terminated()) {
                failure = "parameter text without a terminator";
            } else if (!known && !buffer.untouched()) {
                failure = "parameter text written for an index out of range";
            }
        }
    }

    void setParameterThenShow() {
        const VstInt32 at = index();
        effect->setParameter(effect, at, in.rawFloat());
        parameterText(at);
    }

    void canDo() {
        static constexpr const char* kKnown[] = {"receiveVstEvents", "receiveVstMidiEvent", "2in2out",
                                                 "1in2out",          "sendVstMidiEvent",    "bypass"};
        std::string text;
        const std::uint8_t choice = in.byte();
        if (choice < 128) {
            text = kKnown[choice % std::size(kKnown)];
            if (choice & 0x40) {
                text.push_back(static_cast<char>(in.byte()));
            }
        } else {
            for (int length = in.byte() % 48; length > 0; --length) {
                text.push_back(static_cast<char>(in.byte()));
            }
        }
        std::unique_ptr<char[]> copy(new char[text.size() + 1]);
        std::memcpy(copy.get(), text.c_str(), text.size() + 1);
        const VstIntPtr answer = dispatch(effect, effCanDo, 0, 0, copy.get());
        if (answer != 1 && answer != -1) {
            failure = "canDo answered neither 1 nor -1";
        }
    }

    void identity() {
        static constexpr struct {
            VstInt32 opcode;
            std::size_t room;
        } kTexts[] = {{effGetEffectName, kVstMaxEffectNameLen},
                      {effGetVendorString, kVstMaxVendorStrLen},
                      {effGetProductString, kVstMaxProductStrLen},
                      {effGetErrorText, 256}};
        for (const auto& request : kTexts) {
            HostBuffer buffer(request.room);
            if (dispatch(effect, request.opcode, 0, 0, buffer.bytes.get()) != 1 || !buffer.terminated()) {
                failure = "an identity text failed";
            }
        }
        if (dispatch(effect, effGetVendorVersion) != 1) {
            failure = "vendor version is not 1";
        }
    }

    ByteReader in;
    AEffect* effect = nullptr;
    std::string failure;
    std::string programName = "push the button"; // the last name set, as far as its terminator
};

} // namespace

std::string runTextScript(const std::uint8_t* data, std::size_t size) {
    return TextScript(data, size).run();
}

} // namespace keyhold::fuzz
