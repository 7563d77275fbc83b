// The shipped Keyhold.dll's editor in a real child window, for the Windows window suite: opened, idled and
// closed through the dispatcher, the host's record of audioMaster calls read for the edits.
#include "host/plugin_instance.h"
#include "panel_window.h"
#include "recording_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace keyhold::wintest {
namespace {

using host::dispatch;

class Vst2PanelWindow : public PanelWindowHost {
public:
    ~Vst2PanelWindow() override {
        close(); // the instance then closes the effect
    }
    void load() override {
        plugin.emplace(KEYHOLD_PLUGIN_PATH, host::RecordingHost::callback());
        ASSERT_TRUE(plugin->ok()) << plugin->error();
        effect = plugin->effect();
    }
    void setParameters(const double (&values)[3]) override {
        for (int index = 0; index < 3; ++index) {
            effect->setParameter(effect, index, static_cast<float>(values[index]));
        }
    }
    void open(HWND parent) override {
        EXPECT_EQ(dispatch(effect, effEditOpen, 0, 0, parent), 1);
        editing = true;
        idle();
        recorder.clear();
    }
    void idle() override { dispatch(effect, effEditIdle); }
    void close() override {
        if (editing) {
            dispatch(effect, effEditClose);
            editing = false;
        }
    }
    double parameter(int index) override { return effect->getParameter(effect, index); }
    std::vector<std::string> edits() override {
        std::vector<std::string> found;
        char text[64];
        for (const auto& call : recorder.calls()) {
            if (call.opcode == audioMasterBeginEdit) {
                std::snprintf(text, sizeof text, "begin-edit %d", call.index);
            } else if (call.opcode == audioMasterEndEdit) {
                std::snprintf(text, sizeof text, "end-edit %d", call.index);
            } else if (call.opcode == audioMasterAutomate) {
                std::snprintf(text, sizeof text, "automate %d %.9g", call.index,
                              static_cast<double>(call.opt));
            } else {
                continue;
            }
            found.push_back(text);
        }
        return found;
    }
    int idleRequests() override { return recorder.count(audioMasterIdle); }

private:
    host::RecordingHost recorder;
    std::optional<host::Vst2Instance> plugin;
    AEffect* effect = nullptr;
    bool editing = false;
};

const PanelWindowEntry entry({"Vst2", [] { return std::unique_ptr<PanelWindowHost>(new Vst2PanelWindow); },
                              false});

} // namespace
} // namespace keyhold::wintest
