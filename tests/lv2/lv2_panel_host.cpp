// keyhold-lv2-ui-host as the panel end-to-end suite drives it: the UI found through lilv and embedded
// through ui:parent. What the UI asks of the host is in ports and their units ("touch PORT 0|1",
// "write PORT VALUE"); read as parameter gestures and values, the suite's cases hold for it as for the
// other formats.
#include "lv2_panel_host.h"

#include "lv2/port_values.h"

#include <cstdio>
#include <cstdlib>

namespace keyhold::e2e {

std::vector<std::string> Lv2PanelHost::command(const std::vector<std::string>& run, const fs::path& log,
                                               const std::vector<std::string>& options) const {
    // The bundle's own folder first, then the system's, for the vocabularies lilv reads classes from.
    setenv("LV2_PATH", KEYHOLD_LV2_PATH, 1);
    std::vector<std::string> argv{KEYHOLD_LV2_UI_HOST};
    argv.insert(argv.end(), run.begin(), run.end());
    argv.insert(argv.end(), {"--log", log.string()});
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

// The UI's widget, once the host has also found the panel's own window.
std::string Lv2PanelHost::openedWindow(const std::vector<std::string>& lines) const {
    std::string widget, panel;
    for (const std::string& line : lines) {
        const auto w = words(line);
        if (w.size() == 6 && w[0] == "ui-open" && w[1] == "1") {
            widget = w[3];
        }
        if (w.size() == 2 && w[0] == "panel-window") {
            panel = w[1];
        }
    }
    return panel.empty() ? std::string() : widget;
}

void Lv2PanelHost::expectOpened(const std::vector<std::string>& lines, const std::string& window) const {
    std::string panel;
    for (const std::string& line : lines) {
        const auto w = words(line);
        if (w.size() == 2 && w[0] == "panel-window") {
            panel = w[1];
        }
    }
    EXPECT_EQ(window, panel) << "the widget handed to the host is the panel's window";
}

std::vector<float> Lv2PanelHost::parameters(const std::vector<float>& ports) const {
    std::vector<float> values;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        values.push_back(lv2::parameterForPortValue(static_cast<std::int32_t>(i), ports[i]));
    }
    return values;
}

std::vector<std::string> Lv2PanelHost::editCalls(const std::vector<std::string>& lines) const {
    std::vector<std::string> calls;
    char text[64];
    for (const std::string& line : lines) {
        const auto w = words(line);
        if (w.size() == 3 && (w[0] == "write" || w[0] == "touch")) {
            const std::int32_t index =
                lv2::parameterForControlPort(static_cast<std::uint32_t>(std::stoul(w[1])));
            if (w[0] == "touch") {
                std::snprintf(text, sizeof text, "%s %d", w[2] == "1" ? "begin-edit" : "end-edit", index);
            } else {
                std::snprintf(text, sizeof text, "automate %d %.9g", index,
                              static_cast<double>(
                                  lv2::parameterForPortValue(index, std::strtof(w[2].c_str(), nullptr))));
            }
            calls.push_back(text);
        } else if (!w.empty() && w[0] == "bad-write") {
            ADD_FAILURE() << line;
        }
    }
    return calls;
}

namespace {

const Lv2PanelHost host;
const PanelHostEntry entry(host);

} // namespace

const PanelHost& lv2PanelHost() {
    return host;
}

} // namespace keyhold::e2e
