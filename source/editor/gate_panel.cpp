#include "editor/gate_panel.h"

#include "core/parameters.h"
#include "editor/editor_bitmaps.h"
#include "keyhold/version.h"
#include "toolkit/bitmap.h"
#include "toolkit/frame.h"
#include "toolkit/horizontal_slider.h"
#include "toolkit/kick_button.h"
#include "toolkit/param_display.h"

#include <atomic>
#include <vector>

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
        controller.idleWhileHeld();
    }

    EditController& controller;
    BackendFactory makeBackend;
    CFrame* frame = nullptr;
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

    BitmapRef backgroundBitmap;
    BitmapRef slopeTrackBitmap;
    BitmapRef velocityInfluenceTrackBitmap;
    BitmapRef floorTrackBitmap;
    BitmapRef slopeHandleBitmap;
    BitmapRef velocityInfluenceHandleBitmap;
    BitmapRef floorHandleBitmap;
    BitmapRef webLinkBitmap;
};

bool GatePanel::Impl::open(void* parent) {
    if (frame != nullptr) {
        return true; // already open: a second open would orphan the first window
    }
    postUpdate();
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
    frame = new CFrame(size, this, makeBackend());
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
    } const sliders[] = {
        {&slopeSlider, kSlope, &slopeHandleBitmap, &slopeTrackBitmap},
        {&velocityInfluenceSlider, kVelocityInfluence, &velocityInfluenceHandleBitmap,
         &velocityInfluenceTrackBitmap},
        {&floorSlider, kFloor, &floorHandleBitmap, &floorTrackBitmap},
    };
    for (const SliderSetup& setup : sliders) {
        auto* slider = new CHorizontalSlider(slopeRect.offsetBy(0, kRowSpacing * setup.tag), this, setup.tag,
                                             kHandleMinPos, handleMaxPos, setup.handle->get(),
                                             setup.track->get(), {0, 0});
        if (setup.tag == kSlope) {
            slider->setDrawTransparentHandle(false);
        }
        slider->setValue(controller.parameterValue(setup.tag));
        slider->setDefaultValue(kParameters[setup.tag].editorDefault);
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
        {&slopeDisplay, kSlope, kParameters[kSlope].readoutText},
        {&velocityInfluenceDisplay, kVelocityInfluence, kParameters[kVelocityInfluence].readoutText},
        {&floorDisplay, kFloor, kParameters[kFloor].readoutText},
    };
    for (const DisplaySetup& setup : displays) {
        const CRect displayRect = CRect{315, 69, 370, 79}.offsetBy(0, kRowSpacing * setup.index);
        auto* display = new CParamDisplay(displayRect);
        display->setBackOffset(displayRect.topLeft());
        display->setBackground(backgroundBitmap.get());
        display->setHoriAlign(HoriAlign::center);
        display->setFont(kNormalFontVerySmall);
        display->setFontColor(kReadoutFontColor);
        display->setValue(controller.parameterValue(setup.index));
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
    slopeTrackBitmap.reset();
    velocityInfluenceTrackBitmap.reset();
    floorTrackBitmap.reset();
    slopeHandleBitmap.reset();
    velocityInfluenceHandleBitmap.reset();
    floorHandleBitmap.reset();
    webLinkBitmap.reset();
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
