/*
 * Puts the panel into a window the host supplies and keeps it idled while it is there. Edits
 * travel from the panel through Link to the controller, and come back through parameterChanged,
 * since the controller tells its registered views of each stored value. On Linux attached looks
 * for a run loop, opens the panel and registers for idling, in that order; removed undoes these
 * steps, whether it is called by the host, by a failed attach or by the destructor.
 */
#include "vst3/gate_view.h"

#include "vst3/gate_controller.h"

#include <cstring>
#include <new>

#ifdef _WIN32
#include <windows.h>
#endif

namespace keyhold::vst3 {

namespace {

// About the rate at which VST 2 hosts idle an editor.
constexpr uint32 kIdleMilliseconds = 16;

#ifdef _WIN32
constexpr const char8* kPlatformType = kPlatformTypeHWND;

// The timer's ID is the view itself, so no table is needed to find it. [UI thread]
void CALLBACK idleTimer(HWND, UINT, UINT_PTR id, DWORD) {
    // The ID is a bare pointer, so the timer must be killed before the view is deleted; the
    // destructor sees to it through removed().
    reinterpret_cast<GateView*>(id)->onTimer();
}
#else
constexpr const char8* kPlatformType = kPlatformTypeX11EmbedWindowID;
#endif

} // namespace

void GateView::Link::beginEdit(std::int32_t index) {
    controller.beginGesture(index);
}

// The controller stores the value before it tells the host, and storing calls parameterChanged on
// every registered view, so the panel is called back while its own edit is still under way.
void GateView::Link::performEdit(std::int32_t index, float value) {
    controller.performGesture(index, value);
}

void GateView::Link::endEdit(std::int32_t index) {
    controller.endGesture(index);
}

// An index outside the parameters gets the value of kSlope from the controller, not an error.
float GateView::Link::parameterValue(std::int32_t index) {
    return controller.value(index);
}

void GateView::Link::panelResized(int width, int height) {
    if (view.frame != nullptr) {
        ViewRect size{0, 0, width, height};
        view.frame->resizeView(&view, &size);
    }
}

std::uint32_t GateView::Link::gateActivity() {
    return controller.gateActivity();
}

// The link is declared before the panel, so it exists by the time the panel takes a reference to
// it. The counted reference keeps the controller alive even if the host lets go of it before the
// view.
GateView::GateView(GateController& owner) : controller(owner), link(owner, *this), panel(link) {
    controller.addRef();
    controller.addView(this);
}

GateView::~GateView() {
    // A host should remove the view first; if it did not, the window and the run loop's hold go now.
    removed();
    // Comes before the release, which may delete the controller.
    controller.removeView(this);
    controller.release();
}

GateView* GateView::create(GateController& controller) {
    return new (std::nothrow) GateView(controller);
}

tresult GateView::queryInterface(const TUID iid, void** object) {
    // Several bases lead to FUnknown, so one has to be chosen. Answering FUnknown through
    // IPlugView each time gives the object a single identity, as COM's rules ask.
    IPlugView* view = this;
    return answerQuery(*this, iid, object,
                       {{FUnknown::iid, view},
                        {IPlugView::iid, view},
                        {IPlugViewContentScaleSupport::iid, static_cast<IPlugViewContentScaleSupport*>(this)},
                        {IEventHandler::iid, static_cast<IEventHandler*>(this)},
                        {ITimerHandler::iid, static_cast<ITimerHandler*>(this)}});
}

uint32 GateView::addRef() {
    return references.add();
}

uint32 GateView::release() {
    const uint32 left = references.drop();
    if (left == 0) {
        delete this;
    }
    return left;
}

tresult GateView::isPlatformTypeSupported(FIDString type) {
    return type != nullptr && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kResultFalse;
}

bool GateView::findRunLoop() {
#ifdef _WIN32
    return true;
#else
    // The run loop comes with the frame; some hosts offer it with their context instead.
    FUnknown* sources[] = {frame, controller.hostContext()};
    for (FUnknown* source : sources) {
        void* found = nullptr;
        if (source != nullptr && source->queryInterface(IRunLoop::iid.bytes, &found) == kResultOk &&
            found != nullptr) {
            // The query's reference is kept here, and stopIdle gives it back.
            runLoop = static_cast<IRunLoop*>(found);
            return true;
        }
    }
    return false;
#endif
}

bool GateView::startIdle([[maybe_unused]] void* parent) {
#ifdef _WIN32
    // SetTimer returns 0 on failure; timerWindow then stays null and stopIdle has nothing to kill.
    if (SetTimer(static_cast<HWND>(parent), reinterpret_cast<UINT_PTR>(this), kIdleMilliseconds, idleTimer) ==
        0) {
        return false;
    }
    timerWindow = parent;
    return true;
#else
    // The descriptor is the open panel's, so the panel must be opened first. A negative one means
    // there is no connection to watch, and the timer alone drives the panel.
    const int descriptor = panel.eventFileDescriptor();
    return runLoop != nullptr &&
           (descriptor < 0 || runLoop->registerEventHandler(this, descriptor) == kResultOk) &&
           runLoop->registerTimer(this, kIdleMilliseconds) == kResultOk;
#endif
}

// May be called at any time and more than once: the pointer set to null marks idling as stopped.
// On Linux both registrations are withdrawn, even if startIdle failed between them, before the run
// loop is released.
void GateView::stopIdle() {
#ifdef _WIN32
    if (timerWindow != nullptr) {
        KillTimer(static_cast<HWND>(timerWindow), reinterpret_cast<UINT_PTR>(this));
        timerWindow = nullptr;
    }
#else
    if (runLoop != nullptr) {
        runLoop->unregisterTimer(this);
        runLoop->unregisterEventHandler(this);
        runLoop->release();
        runLoop = nullptr;
    }
#endif
}

tresult GateView::attached(void* parent, FIDString type) {
    // A view already showing its window refuses a second parent until removed() is called.
    if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue || panel.isOpen()) {
        return kResultFalse;
    }
    // A window nobody idles would never follow the host or answer the mouse: without a run loop, no window.
    if (!findRunLoop() || !panel.open(parent) || !startIdle(parent)) {
        // Whichever step failed, this gives back what the earlier ones took, such as the run
        // loop's reference, so the host may try again.
        removed();
        return kResultFalse;
    }
    return kResultOk;
}

tresult GateView::removed() {
    // Idling ends first, so no timer or input handler is left registered for a closed panel.
    stopIdle();
    panel.close();
    return kResultOk;
}

tresult GateView::setContentScaleFactor(ScaleFactor factor) {
    const PanelScale chosen = panelScaleFor(factor);
    // Different factors can pick the same scale: 1.2 and 1.4 both give 1.5x, and the second call
    // leaves the window as it is.
    if (chosen == panel.scale()) {
        return kResultOk;
    }
#ifndef _WIN32
    // The window made anew has a connection of its own to watch.
    if (runLoop != nullptr) {
        runLoop->unregisterEventHandler(this);
    }
#endif
    panel.setScale(chosen);
#ifndef _WIN32
    // The timer stays registered throughout; only the watched descriptor is exchanged.
    if (runLoop != nullptr && panel.eventFileDescriptor() >= 0) {
        runLoop->registerEventHandler(this, panel.eventFileDescriptor());
    }
#endif
    // A panel not yet open needs no request, as getSize already reports the new scale's size.
    if (frame != nullptr && panel.isOpen()) {
        ViewRect size{0, 0, panel.width(), panel.height()};
        frame->resizeView(this, &size);
    }
    return kResultOk;
}

// A false result tells the host that the event was not used here; the key handlers below answer
// the same way, leaving keys to the host.
tresult GateView::onWheel(float) {
    return kResultFalse;
}

tresult GateView::onKeyDown(char16, int16, int16) {
    return kResultFalse;
}

tresult GateView::onKeyUp(char16, int16, int16) {
    return kResultFalse;
}

tresult GateView::getSize(ViewRect* size) {
    if (size == nullptr) {
        return kInvalidArgument;
    }
    *size = {0, 0, panel.width(), panel.height()};
    return kResultOk;
}

tresult GateView::onSize(ViewRect* newSize) {
    if (newSize == nullptr) {
        return kInvalidArgument;
    }
    // Compares extents, not position: with a panel 300 wide, a rectangle from 10 to 310 fits in
    // width just as one from 0 to 300 does.
    const bool fits =
        newSize->right - newSize->left == panel.width() && newSize->bottom - newSize->top == panel.height();
    return fits ? kResultOk : kResultFalse;
}

tresult GateView::onFocus(TBool) {
    return kResultOk;
}

tresult GateView::setFrame(IPlugFrame* newFrame) {
    // Not counted: the host owns its frame and keeps it until it sets null or releases the view.
    frame = newFrame;
    return kResultOk;
}

tresult GateView::canResize() {
    return kResultFalse;
}

tresult GateView::checkSizeConstraint(ViewRect* rect) {
    if (rect == nullptr) {
        return kInvalidArgument;
    }
    // The top left corner stays where the host put it, and the far edges are moved to the panel's
    // size.
    rect->right = rect->left + panel.width();
    rect->bottom = rect->top + panel.height();
    return kResultTrue;
}

void GateView::onFDIsSet(FileDescriptor) {
    panel.idle();
}

// Reached from the run loop's timer on Linux and from idleTimer on Windows.
void GateView::onTimer() {
    panel.idle();
}

void GateView::parameterChanged(int32 index) {
    panel.parameterChanged(index);
}

} // namespace keyhold::vst3
