// keyhold-vst3-test-host as the panel end-to-end suite drives it: the view attached to the host's window and
// idled through the host's own run loop only. Its log also says what the view registered with the run loop,
// and that removing the view gave back everything it registered.
#include "panel_e2e.h"

#include <algorithm>

namespace keyhold::e2e {
namespace {

bool logged(const std::vector<std::string>& lines, const char* line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class Vst3PanelHost : public PanelHost {
public:
    const char* name() const override { return "Vst3"; }
    std::vector<std::string> command(const std::vector<std::string>& run, const fs::path& log,
                                     const std::vector<std::string>& options) const override {
        std::vector<std::string> argv{KEYHOLD_VST3_TEST_HOST};
        argv.insert(argv.end(), run.begin(), run.end());
        argv.insert(argv.end(), {"--log", log.string()});
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(KEYHOLD_VST3_BUNDLE);
        return argv;
    }
    const char* notOpened() const override { return "the view did not open"; }
    // Hosts record automation inside gestures only.
    bool resetIsGesture() const override { return true; }

    void expectOpened(const std::vector<std::string>& lines, const std::string&) const override {
        EXPECT_TRUE(logged(lines, "run-loop register-fd"));
        EXPECT_TRUE(logged(lines, "run-loop register-timer 16"));
    }
    void expectEnded(const std::vector<std::string>& lines) const override {
        EXPECT_TRUE(logged(lines, "editor-close registrations 0")) << "removing the view unregisters it";
    }
    void expectCycled(const std::vector<std::string>& lines, std::size_t cycles) const override {
        EXPECT_EQ(
            static_cast<std::size_t>(std::count(lines.begin(), lines.end(), "editor-close registrations 0")),
            cycles)
            << "each removal unregisters from the run loop";
    }
};

const Vst3PanelHost vst3;
const PanelHostEntry entry(vst3);

} // namespace
} // namespace keyhold::e2e
