// libFuzzer entry: one saved-state record per input; a script that reports a fault stops the run.
#include "format_scripts.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = keyhold::fuzz::runStateScript(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "state record: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
