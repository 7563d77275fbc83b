// keyhold-lv2-ui-host as the panel end-to-end suites drive it.
#pragma once

#include "panel_e2e.h"

namespace keyhold::e2e {

class Lv2PanelHost : public PanelHost {
public:
    const char* name() const override { return "Lv2"; }
    std::vector<std::string> command(const std::vector<std::string>& run, const fs::path& log,
                                     const std::vector<std::string>& options) const override;
    std::string openedWindow(const std::vector<std::string>& lines) const override;
    const char* notOpened() const override { return "the UI did not open"; }
    const char* hostFailure() const override { return "the UI host failed"; }
    // The control ports' values, in their units.
    const char* valuesKind() const override { return "ports"; }
    std::vector<float> parameters(const std::vector<float>& ports) const override;
    // A port holds a float in its unit: the value read back is the parameter to within that rounding.
    float valueTolerance() const override { return 1e-5f; }
    std::vector<std::string> editCalls(const std::vector<std::string>& lines) const override;
    // A reset writes the port once, outside any touch gesture.
    bool resetIsGesture() const override { return false; }
    void expectOpened(const std::vector<std::string>& lines, const std::string& window) const override;
};

const PanelHost& lv2PanelHost();

} // namespace keyhold::e2e
