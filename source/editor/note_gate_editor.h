// The effect's window: three sliders with their readouts and the web-link button on a bitmap panel, wired
// to the parameters in both directions.
#pragma once

#include "toolkit/aeff_gui_editor.h"
#include "toolkit/bitmap.h"
#include "toolkit/horizontal_slider.h"
#include "toolkit/kick_button.h"
#include "toolkit/param_display.h"

#include <atomic>
#include <cstdint>

namespace keyhold {

constexpr int kWebLinkTag = 135;
// The readouts' text colour.
constexpr toolkit::CColor kReadoutFontColor{81, 78, 75, 0};

class NoteGateEditor : public toolkit::AEffGUIEditor, public toolkit::CControlListener {
public:
    explicit NoteGateEditor(AudioEffectX* effect,
                            toolkit::BackendFactory makeBackend = toolkit::createPlatformBackend);
    ~NoteGateEditor() override;

    // Builds the frame and the seven controls from the effect's current values. [UI thread]
    bool open(void* parent) override;
    // Deletes the frame with its controls and lets go of the bitmaps the window used. [UI thread]
    void close() override;
    // Only records which parameter changed: the controls take the effect's value at the next idle, so a
    // call from the audio or an automation thread never touches a control that close() may be deleting.
    // [any thread]
    void setParameter(VstInt32 index, float value) override;
    // A control moved by the user. [UI thread]
    void valueChanged(toolkit::CDrawContext* context, toolkit::CControl* control) override;

    // The parameters recorded by setParameter and not yet shown, one bit each (bit 0 the slope).
    std::uint32_t pendingParameterChanges() const {
        return changedParameters.load(std::memory_order_acquire);
    }

protected:
    // Moves the sliders and readouts of the recorded parameters to the effect's values. [UI thread]
    void update() override;

private:
    void showParameter(int index);

    toolkit::CHorizontalSlider* slopeSlider = nullptr;
    toolkit::CHorizontalSlider* velocityInfluenceSlider = nullptr;
    toolkit::CHorizontalSlider* floorSlider = nullptr;
    toolkit::CKickButton* webLinkButton = nullptr;
    toolkit::CParamDisplay* slopeDisplay = nullptr;
    toolkit::CParamDisplay* velocityInfluenceDisplay = nullptr;
    toolkit::CParamDisplay* floorDisplay = nullptr;

    toolkit::BitmapRef backgroundBitmap;
    toolkit::BitmapRef slopeTrackBitmap;
    toolkit::BitmapRef velocityInfluenceTrackBitmap;
    toolkit::BitmapRef floorTrackBitmap;
    toolkit::BitmapRef slopeHandleBitmap;
    toolkit::BitmapRef velocityInfluenceHandleBitmap;
    toolkit::BitmapRef floorHandleBitmap;
    toolkit::BitmapRef webLinkBitmap;

    std::atomic<std::uint32_t> changedParameters{0};
};

} // namespace keyhold
