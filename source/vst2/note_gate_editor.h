// The effect's window as a VST 2 host sees it: the host's editor calls forwarded to the panel, and the
// panel's edits turned into the interface's begin-edit, automation and end-edit calls.
#pragma once

#include "core/gate_core.h"
#include "editor/edit_controller.h"
#include "editor/gate_panel.h"
#include "toolkit/window_backend.h"
#include "vst2/abi/aeff_editor.h"
#include "vst2/abi/audio_effect_x.h"
#include "vst2/note_gate_effect.h"

#include <cstdint>

namespace keyhold {

class NoteGateEditor : public AEffEditor, public EditController, public ParameterObserver {
public:
    explicit NoteGateEditor(NoteGateEffect* effect,
                            toolkit::BackendFactory makeBackend = toolkit::createPlatformBackend);
    ~NoteGateEditor() override;

    // The panel's rectangle at its scale, valid also before the first open. [UI thread]
    bool getRect(ERect** rectangle) override;
    // Builds the panel inside the host's window from the effect's current values. [UI thread]
    bool open(void* parent) override;
    // [UI thread]
    void close() override;
    // Applies recorded changes, handles window events and redraws what changed. [UI thread]
    void idle() override;

    // ParameterObserver: only records the change; the panel shows it at the next idle. [any thread]
    void parameterChanged(std::int32_t index, float value) override;

    // EditController [UI thread]
    void beginEdit(std::int32_t index) override;
    void performEdit(std::int32_t index, float value) override;
    void endEdit(std::int32_t index) override;
    float parameterValue(std::int32_t index) override;
    void idleWhileHeld() override;
    std::uint32_t gateActivity() override;
    // The window's DPI changed the panel's scale: the host is asked for the new size. [UI thread]
    void panelResized(int width, int height) override;

    // The open window's frame, for tests and tools. [UI thread]
    toolkit::CFrame* getFrame() const { return panel.frame(); }
    // The parameters recorded by parameterChanged and not yet shown, one bit each (bit 0 the slope).
    std::uint32_t pendingParameterChanges() const { return panel.pendingParameterChanges(); }

private:
    NoteGateEffect* effectX;
    ERect rect{};
    GatePanel panel;
};

} // namespace keyhold
