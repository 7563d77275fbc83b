// libFuzzer entry: one LV2 script per input; a script that reports a fault stops the run.
#include "format_scripts.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = keyhold::fuzz::runLv2Script(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "LV2 script: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
