// The formats this build has: each driver library that exists is linked in and named here.
#include "format_driver.h"

namespace keyhold::testing {

std::unique_ptr<FormatDriver> makeVst3Driver();
std::unique_ptr<FormatDriver> makeClapDriver();
std::unique_ptr<FormatDriver> makeLv2Driver();

const std::vector<Format>& formats() {
    // name, driver, reference, restarts, host texts, states
    static const std::vector<Format> table = {
        {"Vst2", makeVst2Driver, true, true, false, false},
#ifdef KEYHOLD_WITH_VST3_DRIVER
        {"Vst3", makeVst3Driver, false, true, true, true},
#endif
#ifdef KEYHOLD_WITH_CLAP_DRIVER
        {"Clap", makeClapDriver, false, true, true, true},
#endif
#ifdef KEYHOLD_WITH_LV2_DRIVER
        {"Lv2", makeLv2Driver, false, false, false, false},
#endif
    };
    return table;
}

std::vector<Format> formatsWith(bool Format::*trait) {
    std::vector<Format> chosen;
    for (const Format& format : formats()) {
        if (format.*trait) {
            chosen.push_back(format);
        }
    }
    return chosen;
}

} // namespace keyhold::testing
