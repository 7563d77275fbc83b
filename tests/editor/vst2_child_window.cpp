// The shipped VST 2 module's editor in a real child window, for the gate-light suite: notes through
// effProcessEvents and processReplacing, the panel ticked by effEditIdle. VST 2 passes no scale.
#include "gate_light_script.h"
#include "host/plugin_instance.h"
#include "panel_parent.h"
#include "recording_host.h"
#include "vst2_light_block.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace keyhold {
namespace {

using host::dispatch;
using testing::NoteMessage;
using testing::PanelParent;

class Vst2ChildWindow : public testing::ChildWindowHost {
public:
    ~Vst2ChildWindow() override {
        close(); // the instance then suspends and closes the effect
    }

    void open(PanelParent& window) override {
        parent = &window;
        plugin.emplace(KEYHOLD_PLUGIN_PATH, host::RecordingHost::callback());
        ASSERT_TRUE(plugin->ok()) << plugin->error();
        effect = plugin->effect();
        plugin->prepare(44100.0f, 512);
        plugin->resume();
        ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, window.handle()), 1);
        editing = true;
    }
    void close() override {
        if (editing) {
            dispatch(effect, effEditClose);
            editing = false;
        }
    }

    void processBlock(const std::vector<NoteMessage>& notes) override {
        testing::playVst2LightBlock(effect, notes);
    }
    void tick() override { dispatch(effect, effEditIdle); }
    std::vector<std::uint32_t> panelPixels() override { return parent->panelPixels(); }

private:
    host::RecordingHost recorder;
    std::optional<host::Vst2Instance> plugin;
    AEffect* effect = nullptr;
    bool editing = false;
    PanelParent* parent = nullptr;
};

const testing::ChildWindowEntry
    entry({"Vst2", [] { return std::unique_ptr<testing::ChildWindowHost>(new Vst2ChildWindow); }, false});

} // namespace
} // namespace keyhold
