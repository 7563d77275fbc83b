#include "editor/note_gate_editor.h"

#include "editor/editor_bitmaps.h"
#include "editor/value_display_texts.h"
#include "engine/parameter_values.h"
#include "plugin/note_gate_effect.h"
#include "toolkit/web_page.h"

#ifndef KEYHOLD_WEB_LINK
#error "KEYHOLD_WEB_LINK must name the maker's web page"
#endif

namespace keyhold {

using namespace toolkit;

namespace {

constexpr int kHandleMinPos = 14;
constexpr int kRowSpacing = 52;

BitmapRef loadIfAbsent(BitmapRef& field, int id) {
    if (!field) {
        field = BitmapRef::adopt(loadEditorBitmap(id));
    }
    return field;
}

} // namespace

NoteGateEditor::NoteGateEditor(AudioEffectX* effect, BackendFactory makeBackend)
    : AEffGUIEditor(effect, makeBackend) {
    backgroundBitmap = BitmapRef::adopt(loadEditorBitmap(kBackgroundBitmap));
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<std::int16_t>(backgroundBitmap->height());
    rect.right = static_cast<std::int16_t>(backgroundBitmap->width());
}

NoteGateEditor::~NoteGateEditor() {
    // The window should be closed by now; if not, the controls go with it before the bitmaps they use.
    if (frame != nullptr) {
        close();
    }
    backgroundBitmap.reset();
}

bool NoteGateEditor::open(void* parent) {
    if (frame != nullptr) {
        return true; // already open: a second open would orphan the first window
    }
    AEffGUIEditor::open(parent);
    loadIfAbsent(slopeTrackBitmap, kSlopeTrackBitmap);
    loadIfAbsent(velocityInfluenceTrackBitmap, kVelocityInfluenceTrackBitmap);
    loadIfAbsent(floorTrackBitmap, kFloorTrackBitmap);
    loadIfAbsent(slopeHandleBitmap, kSlopeHandleBitmap);
    loadIfAbsent(velocityInfluenceHandleBitmap, kVelocityInfluenceHandleBitmap);
    loadIfAbsent(floorHandleBitmap, kFloorHandleBitmap);
    loadIfAbsent(webLinkBitmap, kWebLinkBitmap);

    // Changes recorded before this point are read with the values below.
    changedParameters.store(0, std::memory_order_release);

    const CRect size{0, 0, backgroundBitmap->width(), backgroundBitmap->height()};
    frame = new CFrame(size, this, makeWindowBackend());
    frame->setBackground(backgroundBitmap.get());

    const int trackWidth = slopeTrackBitmap->width();
    const int trackHeight = slopeTrackBitmap->height();
    const int handleMaxPos = kHandleMinPos + trackWidth - slopeHandleBitmap->width();
    const CRect slopeRect{14, 66, 14 + trackWidth, 66 + trackHeight};

    struct SliderSetup {
        CHorizontalSlider** field;
        int tag;
        BitmapRef* handle;
        BitmapRef* track;
        float defaultValue;
    } const sliders[] = {
        {&slopeSlider, kSlope, &slopeHandleBitmap, &slopeTrackBitmap, initialSlope()},
        {&velocityInfluenceSlider, kVelocityInfluence, &velocityInfluenceHandleBitmap,
         &velocityInfluenceTrackBitmap, 1.0f},
        {&floorSlider, kFloor, &floorHandleBitmap, &floorTrackBitmap, 0.0f},
    };
    for (const SliderSetup& setup : sliders) {
        auto* slider = new CHorizontalSlider(slopeRect.offsetBy(0, kRowSpacing * setup.tag), this, setup.tag,
                                             kHandleMinPos, handleMaxPos, setup.handle->get(),
                                             setup.track->get(), {0, 0});
        if (setup.tag == kSlope) {
            slider->setDrawTransparentHandle(false);
        }
        slider->setValue(effectX->getParameter(setup.tag));
        slider->setDefaultValue(setup.defaultValue);
        *setup.field = slider;
        frame->addView(slider);
    }

    const int imageHeight = webLinkBitmap->height() / 2;
    webLinkButton = new CKickButton({269, 202, 269 + webLinkBitmap->width(), 202 + imageHeight}, this,
                                    kWebLinkTag, imageHeight, webLinkBitmap.get(), {0, 0});
    webLinkButton->setValue(0.0f);
    frame->addView(webLinkButton);

    struct DisplaySetup {
        CParamDisplay** field;
        int index;
        StringConvert convert;
    } const displays[] = {
        {&slopeDisplay, kSlope, slopeDisplayConvert},
        {&velocityInfluenceDisplay, kVelocityInfluence, velocityInfluenceDisplayConvert},
        {&floorDisplay, kFloor, floorDisplayConvert},
    };
    for (const DisplaySetup& setup : displays) {
        const CRect displayRect = CRect{315, 69, 370, 79}.offsetBy(0, kRowSpacing * setup.index);
        auto* display = new CParamDisplay(displayRect);
        display->setBackOffset(displayRect.topLeft());
        display->setBackground(backgroundBitmap.get());
        display->setHoriAlign(HoriAlign::center);
        display->setFont(kNormalFontVerySmall);
        display->setFontColor(kReadoutFontColor);
        display->setValue(effectX->getParameter(setup.index));
        display->setStringConvert(setup.convert);
        *setup.field = display;
        frame->addView(display);
    }

    if (!frame->open(parent)) {
        close();
        return false;
    }
    return true;
}

void NoteGateEditor::close() {
    AEffGUIEditor::close(); // deletes the frame and with it the controls
    slopeSlider = velocityInfluenceSlider = floorSlider = nullptr;
    webLinkButton = nullptr;
    slopeDisplay = velocityInfluenceDisplay = floorDisplay = nullptr;
    slopeTrackBitmap.reset();
    velocityInfluenceTrackBitmap.reset();
    floorTrackBitmap.reset();
    slopeHandleBitmap.reset();
    velocityInfluenceHandleBitmap.reset();
    floorHandleBitmap.reset();
    webLinkBitmap.reset();
}

void NoteGateEditor::setParameter(VstInt32 index, float) {
    if (index >= kSlope && index < kNumParams) {
        changedParameters.fetch_or(1u << index, std::memory_order_acq_rel);
    }
    postUpdate();
}

void NoteGateEditor::update() {
    const std::uint32_t changed = changedParameters.exchange(0, std::memory_order_acq_rel);
    if (frame == nullptr) {
        return;
    }
    for (int index = kSlope; index < kNumParams; ++index) {
        if ((changed & (1u << index)) != 0) {
            showParameter(index);
        }
    }
}

void NoteGateEditor::showParameter(int index) {
    CHorizontalSlider* const sliders[] = {slopeSlider, velocityInfluenceSlider, floorSlider};
    CParamDisplay* const displays[] = {slopeDisplay, velocityInfluenceDisplay, floorDisplay};
    const float value = effectX->getParameter(index);
    if (sliders[index] != nullptr) {
        sliders[index]->setValue(value);
    }
    if (displays[index] != nullptr) {
        displays[index]->setValue(value);
    }
}

void NoteGateEditor::valueChanged(CDrawContext* context, CControl* control) {
    const int tag = control->getTag();
    if (tag == kSlope || tag == kVelocityInfluence || tag == kFloor) {
        effectX->setParameterAutomated(tag, control->getValue());
        update(); // our own change came back through setParameter: the readout follows at once
        control->update(context);
    } else if (tag == kWebLinkTag) {
        if (control->getValue() >= 0.5f) {
            openWebPage(KEYHOLD_WEB_LINK);
            control->update(context);
        }
    }
}

} // namespace keyhold
