#include "host_log.h"

#include <cstdarg>

namespace keyhold::testhost {

bool HostLog::open(const char* file) {
    if (file == nullptr) {
        return true;
    }
    std::FILE* opened = std::fopen(file, "w");
    if (opened == nullptr) {
        return false;
    }
    out = opened;
    return true;
}

HostLog::~HostLog() {
    if (out != stdout) {
        std::fclose(out);
    }
}

void HostLog::line(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(out, format, arguments);
    va_end(arguments);
    std::fputc('\n', out);
    std::fflush(out);
}

void HostLog::callback(VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt) {
    switch (opcode) {
    case audioMasterAutomate:
        line("automate %d %.9g", index, static_cast<double>(opt));
        break;
    case audioMasterVersion:
        line("version");
        break;
    case audioMasterIdle:
        line("idle");
        break;
    case audioMasterWantMidi:
        line("want-midi");
        break;
    case audioMasterBeginEdit:
        line("begin-edit %d", index);
        break;
    case audioMasterEndEdit:
        line("end-edit %d", index);
        break;
    default:
        line("callback %d index %d value %lld opt %.9g", opcode, index, static_cast<long long>(value),
             static_cast<double>(opt));
        break;
    }
}

} // namespace keyhold::testhost
