#include "editor/gate_panel.h"

#include "core/gate_core.h"
#include "core/parameters.h"
#include "editor/editor_bitmaps.h"
#include "keyhold/version.h"
#include "toolkit/bitmap.h"
#include "toolkit/frame.h"
#include "toolkit/horizontal_slider.h"
#include "toolkit/indicator.h"
#include "toolkit/kick_button.h"
#include "toolkit/param_display.h"

#include <atomic>
#include <vector>

namespace keyhold {

using namespace toolkit;

namespace {

constexpr int kHandleMinPos = 14;
constexpr int kHandleGrabOffset = 14; // half the 1x handle's width less one: its middle follows the pointer
constexpr int kRowSpacing = 52;

BitmapRef loadIfAbsent(BitmapRef& field, int id, PanelScale scale) {
    if (!field) {
        field = BitmapRef::adopt(loadEditorBitmap(id, scale));
    }
    return field;
}

const BitmapFont* readoutFont(PanelScale scale) {
    switch (scale) {
    case PanelScale::x1_5:
        return &kReadoutFont1_5x;
    case PanelScale::x2:
        return &kReadoutFont2x;
    default:
        return &kReadoutFont;
    }
}

} // namespace

struct GatePanel::Impl : CControlListener, FrameOwner {
    Impl(EditController& controller, BackendFactory makeBackend)
        : controller(controller), makeBackend(makeBackend != nullptr ? makeBackend : createPlatformBackend) {
        backgroundBitmap = BitmapRef::adopt(loadEditorBitmap(kBackgroundBitmap));
    }
    ~Impl() override {
        // The window should be closed by now; if not, the controls go with it before the bitmaps they use.
        if (frame != nullptr) {
            close();
        }
        for (CFrame* abandoned : abandonedFrames) {
            delete abandoned;
        }
    }

    bool open(void* parent);
    void close();
    void idle();
    void update();
    void updateIfPosted() {
        if (updateRequested.exchange(false, std::memory_order_acq_rel)) {
            update();
        }
    }
    void postUpdate() { updateRequested.store(true, std::memory_order_release); }
    void showParameter(int index);
    void deleteAbandonedFrames();

    // CControlListener [UI thread]
    void valueChanged(CDrawContext* context, CControl* control) override;
    // FrameOwner [UI thread]
    void beginEdit(int tag) override { controller.beginEdit(tag); }
    void endEdit(int tag) override { controller.endEdit(tag); }
    void idleWhileHeld() override {
        updateIfPosted();
        updateGateLight();
        controller.idleWhileHeld();
    }
    void updateGateLight();
    void setScale(PanelScale newScale);

    EditController& controller;
    BackendFactory makeBackend;
    CFrame* frame = nullptr;
    PanelScale scale = PanelScale::x1;
    void* parent = nullptr; // the open window's
    // Frames closed during their held loop, deleted once the loop has returned.
    std::vector<CFrame*> abandonedFrames;
    std::atomic<bool> updateRequested{false};
    std::atomic<std::uint32_t> changedParameters{0};

    CHorizontalSlider* slopeSlider = nullptr;
    CHorizontalSlider* velocityInfluenceSlider = nullptr;
    CHorizontalSlider* floorSlider = nullptr;
    CKickButton* webLinkButton = nullptr;
    CParamDisplay* slopeDisplay = nullptr;
    CParamDisplay* velocityInfluenceDisplay = nullptr;
    CParamDisplay* floorDisplay = nullptr;
    CIndicator* gateLight = nullptr;
    // The note-on count the light last saw, and when its flash for the newest note-on ends.
    std::uint32_t seenNoteOns = 0;
    std::chrono::steady_clock::time_point flashEnd{};

    BitmapRef backgroundBitmap;
    BitmapRef slopeTrackBitmap;
    BitmapRef velocityInfluenceTrackBitmap;
    BitmapRef floorTrackBitmap;
    BitmapRef slopeHandleBitmap;
    BitmapRef velocityInfluenceHandleBitmap;
    BitmapRef floorHandleBitmap;
    BitmapRef webLinkBitmap;
    BitmapRef gateLightBitmap;
};

bool GatePanel::Impl::open(void* parent) {
    if (frame != nullptr) {
        return true; // already open: a second open would orphan the first window
    }
    postUpdate();
    this->parent = parent;
    loadIfAbsent(slopeTrackBitmap, kSlopeTrackBitmap, scale);
    loadIfAbsent(velocityInfluenceTrackBitmap, kVelocityInfluenceTrackBitmap, scale);
    loadIfAbsent(floorTrackBitmap, kFloorTrackBitmap, scale);
    loadIfAbsent(slopeHandleBitmap, kSlopeHandleBitmap, scale);
    loadIfAbsent(velocityInfluenceHandleBitmap, kVelocityInfluenceHandleBitmap, scale);
    loadIfAbsent(floorHandleBitmap, kFloorHandleBitmap, scale);
    loadIfAbsent(webLinkBitmap, kWebLinkBitmap, scale);
    loadIfAbsent(gateLightBitmap, kGateLightBitmap, scale);

    // Changes recorded before this point are read with the values below.
    changedParameters.store(0, std::memory_order_release);

    const CRect size{0, 0, backgroundBitmap->width(), backgroundBitmap->height()};
    frame = new CFrame(size, this, makeBackend());
    frame->setBackground(backgroundBitmap.get());

    // Every edge is the 1x panel's times the scale, rounded down, as the artwork is drawn.
    const auto at = [this](int pixels) { return atPanelScale(pixels, scale); };
    const int trackWidth = slopeTrackBitmap->width();
    const int trackHeight = slopeTrackBitmap->height();
    const int handleMinPos = at(kHandleMinPos);
    const int handleMaxPos = handleMinPos + trackWidth - slopeHandleBitmap->width();

    struct SliderSetup {
        CHorizontalSlider** field;
        int tag;
        BitmapRef* handle;
        BitmapRef* track;
    } const sliders[] = {
        {&slopeSlider, kSlope, &slopeHandleBitmap, &slopeTrackBitmap},
        {&velocityInfluenceSlider, kVelocityInfluence, &velocityInfluenceHandleBitmap,
         &velocityInfluenceTrackBitmap},
        {&floorSlider, kFloor, &floorHandleBitmap, &floorTrackBitmap},
    };
    for (const SliderSetup& setup : sliders) {
        const int top = at(66 + kRowSpacing * setup.tag);
        auto* slider = new CHorizontalSlider(
            {handleMinPos, top, handleMinPos + trackWidth, top + trackHeight}, this, setup.tag, handleMinPos,
            handleMaxPos, setup.handle->get(), setup.track->get(), {0, 0});
        if (scale != PanelScale::x1) {
            slider->setGrabOffset(at(kHandleGrabOffset));
        }
        if (setup.tag == kSlope) {
            slider->setDrawTransparentHandle(false);
        }
        slider->setValue(controller.parameterValue(setup.tag));
        slider->setDefaultValue(kParameters[setup.tag].editorDefault);
        *setup.field = slider;
        frame->addView(slider);
    }

    const int imageHeight = webLinkBitmap->height() / 2;
    webLinkButton =
        new CKickButton({at(269), at(202), at(269) + webLinkBitmap->width(), at(202) + imageHeight}, this,
                        kWebLinkTag, imageHeight, webLinkBitmap.get(), {0, 0});
    webLinkButton->setValue(0.0f);
    frame->addView(webLinkButton);

    struct DisplaySetup {
        CParamDisplay** field;
        int index;
        StringConvert convert;
    } const displays[] = {
        {&slopeDisplay, kSlope, kParameters[kSlope].readoutText},
        {&velocityInfluenceDisplay, kVelocityInfluence, kParameters[kVelocityInfluence].readoutText},
        {&floorDisplay, kFloor, kParameters[kFloor].readoutText},
    };
    for (const DisplaySetup& setup : displays) {
        const int row = kRowSpacing * setup.index;
        const CRect displayRect{at(315), at(69 + row), at(370), at(79 + row)};
        auto* display = new CParamDisplay(displayRect);
        display->setBackOffset(displayRect.topLeft());
        display->setBackground(backgroundBitmap.get());
        display->setHoriAlign(HoriAlign::center);
        display->setFont(kNormalFontVerySmall);
        display->setFont(readoutFont(scale));
        display->setFontColor(kReadoutFontColor);
        display->setValue(controller.parameterValue(setup.index));
        display->setStringConvert(setup.convert);
        *setup.field = display;
        frame->addView(display);
    }

    // Notes played before the window opened do not flash it.
    const std::uint32_t activity = controller.gateActivity();
    seenNoteOns = activity & kGateNoteOnMask;
    flashEnd = {};
    const CRect lightRect{at(kGateLightPosition.x), at(kGateLightPosition.y),
                          at(kGateLightPosition.x) + gateLightBitmap->width(),
                          at(kGateLightPosition.y) + gateLightBitmap->height() / 2};
    gateLight = new CIndicator(lightRect, kGateLightTag, gateLightBitmap.get());
    gateLight->setValue((activity & kGateSoundingBit) != 0 ? 1.0f : 0.0f);
    frame->addView(gateLight);

    if (!frame->open(parent)) {
        close();
        return false;
    }
    return true;
}

void GatePanel::Impl::close() {
    if (frame != nullptr && frame->isTrackingMouse()) {
        // A host may close the window from the idle call that a held control's loop makes: that loop is
        // still running inside the frame, so the frame goes when it has returned.
        frame->abandon();
        abandonedFrames.push_back(frame);
    } else {
        delete frame; // and with it the controls
    }
    frame = nullptr;
    slopeSlider = velocityInfluenceSlider = floorSlider = nullptr;
    webLinkButton = nullptr;
    slopeDisplay = velocityInfluenceDisplay = floorDisplay = nullptr;
    gateLight = nullptr;
    slopeTrackBitmap.reset();
    velocityInfluenceTrackBitmap.reset();
    floorTrackBitmap.reset();
    slopeHandleBitmap.reset();
    velocityInfluenceHandleBitmap.reset();
    floorHandleBitmap.reset();
    webLinkBitmap.reset();
    gateLightBitmap.reset();
}

void GatePanel::Impl::updateGateLight() {
    if (gateLight == nullptr) {
        return;
    }
    const std::uint32_t activity = controller.gateActivity();
    const auto now = std::chrono::steady_clock::now();
    if ((activity & kGateNoteOnMask) != seenNoteOns) {
        seenNoteOns = activity & kGateNoteOnMask;
        flashEnd = now + kGateLightFlash;
    }
    const bool lit = (activity & kGateSoundingBit) != 0 || now < flashEnd;
    gateLight->setValue(lit ? 1.0f : 0.0f);
}

void GatePanel::Impl::idle() {
    deleteAbandonedFrames();
    // While a held control runs its own loop, an idle from the host (made from inside that loop) is ignored.
    if (frame == nullptr || frame->isTrackingMouse()) {
        return;
    }
    updateIfPosted();
    frame->dispatchEvents();
    deleteAbandonedFrames();
    if (frame != nullptr) {
        // The window system's scale for the window changed (a screen of another DPI): the panel is made anew
        // at the nearest drawn scale, here where no event of the old window is being handled.
        if (const double factor = frame->takeScaleChange(); factor > 0 && panelScaleFor(factor) != scale) {
            setScale(panelScaleFor(factor));
            controller.panelResized(backgroundBitmap->width(), backgroundBitmap->height());
        }
    }
    if (frame != nullptr) {
        updateGateLight();
        frame->redrawChanged();
    }
}

void GatePanel::Impl::deleteAbandonedFrames() {
    std::erase_if(abandonedFrames, [](CFrame* abandoned) {
        if (abandoned->isTrackingMouse()) {
            return false;
        }
        delete abandoned;
        return true;
    });
}

void GatePanel::Impl::update() {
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

void GatePanel::Impl::showParameter(int index) {
    CHorizontalSlider* const sliders[] = {slopeSlider, velocityInfluenceSlider, floorSlider};
    CParamDisplay* const displays[] = {slopeDisplay, velocityInfluenceDisplay, floorDisplay};
    const float value = controller.parameterValue(index);
    if (sliders[index] != nullptr) {
        sliders[index]->setValue(value);
    }
    if (displays[index] != nullptr) {
        displays[index]->setValue(value);
    }
}

void GatePanel::Impl::valueChanged(CDrawContext* context, CControl* control) {
    const int tag = control->getTag();
    if (isParameterIndex(tag)) {
        controller.performEdit(tag, control->getValue());
        update(); // our own change came back through parameterChanged: the readout follows at once
        control->update(context);
    } else if (tag == kWebLinkTag) {
        if (control->getValue() >= 0.5f) {
            controller.openWebPage(KEYHOLD_WEB_LINK);
            control->update(context);
        }
    }
}

PanelScale panelScaleFor(double factor) {
    if (!(factor > 1.0)) {
        return PanelScale::x1;
    }
    return factor <= 1.5 ? PanelScale::x1_5 : PanelScale::x2;
}

double panelScaleFactor(PanelScale scale) {
    return (2 + static_cast<int>(scale)) / 2.0;
}

void GatePanel::Impl::setScale(PanelScale newScale) {
    if (newScale == scale) {
        return;
    }
    void* const openIn = parent;
    const bool wasOpen = frame != nullptr;
    if (wasOpen) {
        close();
    }
    scale = newScale;
    backgroundBitmap = BitmapRef::adopt(loadEditorBitmap(kBackgroundBitmap, newScale));
    if (wasOpen) {
        open(openIn);
    }
}

void GatePanel::setScale(PanelScale newScale) {
    impl->setScale(newScale);
}

PanelScale GatePanel::scale() const {
    return impl->scale;
}

GatePanel::GatePanel(EditController& controller) : GatePanel(controller, createPlatformBackend) {}

GatePanel::GatePanel(EditController& controller, BackendFactory makeBackend)
    : impl(std::make_unique<Impl>(controller, makeBackend)) {}

GatePanel::~GatePanel() = default;

int GatePanel::width() const {
    return impl->backgroundBitmap->width();
}

int GatePanel::height() const {
    return impl->backgroundBitmap->height();
}

bool GatePanel::open(void* parent) {
    return impl->open(parent);
}

void GatePanel::close() {
    impl->close();
}

bool GatePanel::isOpen() const {
    return impl->frame != nullptr;
}

void GatePanel::idle() {
    impl->idle();
}

void GatePanel::parameterChanged(std::int32_t index) {
    // Only recorded: the controls take the controller's value at the next idle, so a call from the audio or
    // an automation thread never touches a control that close() may be deleting.
    if (isParameterIndex(index)) {
        impl->changedParameters.fetch_or(1u << index, std::memory_order_acq_rel);
    }
    impl->postUpdate();
}

int GatePanel::eventFileDescriptor() const {
    return impl->frame != nullptr ? impl->frame->eventFileDescriptor() : -1;
}

void* GatePanel::nativeWindow() const {
    return impl->frame != nullptr ? impl->frame->nativeWindow() : nullptr;
}

CFrame* GatePanel::frame() const {
    return impl->frame;
}

std::uint32_t GatePanel::pendingParameterChanges() const {
    return impl->changedParameters.load(std::memory_order_acquire);
}

} // namespace keyhold
