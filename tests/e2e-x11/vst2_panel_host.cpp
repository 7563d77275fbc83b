// keyhold-test-host as the panel end-to-end suite drives it: the VST 2 editor in the host's X window, its
// audioMaster calls logged as they come (idle among them).
#include "panel_e2e.h"

namespace keyhold::e2e {
namespace {

class Vst2PanelHost : public PanelHost {
public:
    const char* name() const override { return "Vst2"; }
    std::vector<std::string> command(const std::vector<std::string>& run, const fs::path& log,
                                     const std::vector<std::string>& options) const override {
        std::vector<std::string> argv{KEYHOLD_TEST_HOST};
        argv.insert(argv.end(), run.begin(), run.end());
        argv.insert(argv.end(), {"--log", log.string()});
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(KEYHOLD_PLUGIN_PATH);
        return argv;
    }
    const char* notOpened() const override { return "the editor did not open"; }
    // A reset is one setParameterAutomated: VST 2 hosts record automation outside gestures too.
    bool resetIsGesture() const override { return false; }
    bool logsIdle() const override { return true; }
    // VST 2 has no call that passes a scale.
    bool scales() const override { return false; }
};

const Vst2PanelHost vst2;
const PanelHostEntry entry(vst2);

} // namespace
} // namespace keyhold::e2e
