// The test host's log: one line per host callback and per step the host takes, flushed at once so that a
// script can follow it while the host runs.
#pragma once

#include "vst2/abi/vst_abi.h"

#include <cstdio>

namespace keyhold::testhost {

class HostLog {
public:
    // Logs to `file` (standard output when null or unopenable); false when `file` could not be opened.
    bool open(const char* file);
    ~HostLog();

    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // One host callback, as the plug-in made it.
    void callback(VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt);

private:
    std::FILE* out = stdout;
};

} // namespace keyhold::testhost
