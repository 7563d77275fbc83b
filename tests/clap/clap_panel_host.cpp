// keyhold-clap-gui-host as the panel end-to-end suite drives it: the panel embedded through the gui
// extension, idled by the timers and descriptors it registered. The host fails its run when a timer or a
// descriptor is left registered or a call came off the main thread.
#include "panel_e2e.h"

namespace keyhold::e2e {
namespace {

class ClapPanelHost : public PanelHost {
public:
    const char* name() const override { return "Clap"; }
    std::vector<std::string> command(const std::vector<std::string>& run, const fs::path& log,
                                     const std::vector<std::string>& options) const override {
        std::vector<std::string> argv{KEYHOLD_CLAP_GUI_HOST};
        argv.insert(argv.end(), run.begin(), run.end());
        argv.insert(argv.end(), {"--log", log.string()});
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(KEYHOLD_CLAP_PATH);
        return argv;
    }
    const char* hostFailure() const override {
        return "the host failed or left a timer or descriptor registered";
    }
    // Hosts record automation inside gestures only.
    bool resetIsGesture() const override { return true; }
    // Inactive, the plug-in hands its edits over in flush; active, in the blocks the host's audio thread
    // processes.
    std::vector<Variant> gestureVariants() const override { return {{"", {}}, {"Process", {"--process"}}}; }
};

const ClapPanelHost clap;
const PanelHostEntry entry(clap);

} // namespace
} // namespace keyhold::e2e
