// The plug-in's own window as a VST3 view: the panel embedded in the host's window (an X11 window on Linux,
// an HWND on Windows), at the scale the host's content scale factor picks (1x, 1.5x or 2x), fixed at it. On
// Linux the host's run loop drives it: a handler on the window system's connection and a timer, both calling
// the panel's idle; no thread of its own.
#pragma once

#include "editor/gate_panel.h"
#include "vst3/abi/view.h"
#include "vst3/com_object.h"

namespace keyhold::vst3 {

class GateController;

class GateView final : public IPlugView,
                       public IPlugViewContentScaleSupport,
                       public IEventHandler,
                       public ITimerHandler {
public:
    // Null when out of memory. Holds a reference to the controller while it lives. [UI thread]
    static GateView* create(GateController& controller);

    // FUnknown [any thread]
    tresult KEYHOLD_VST3_CALL queryInterface(const TUID iid, void** object) override;
    uint32 KEYHOLD_VST3_CALL addRef() override;
    uint32 KEYHOLD_VST3_CALL release() override;

    // IPlugView [UI thread]
    tresult KEYHOLD_VST3_CALL isPlatformTypeSupported(FIDString type) override;
    tresult KEYHOLD_VST3_CALL attached(void* parent, FIDString type) override;
    tresult KEYHOLD_VST3_CALL removed() override;
    tresult KEYHOLD_VST3_CALL onWheel(float distance) override;
    tresult KEYHOLD_VST3_CALL onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
    tresult KEYHOLD_VST3_CALL onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
    // IPlugViewContentScaleSupport: the nearest drawn scale not below the factor, at most 2x; an open window
    // is made anew at it and the frame asked for its size. [UI thread]
    tresult KEYHOLD_VST3_CALL setContentScaleFactor(ScaleFactor factor) override;
    tresult KEYHOLD_VST3_CALL getSize(ViewRect* size) override;
    tresult KEYHOLD_VST3_CALL onSize(ViewRect* newSize) override;
    tresult KEYHOLD_VST3_CALL onFocus(TBool state) override;
    tresult KEYHOLD_VST3_CALL setFrame(IPlugFrame* frame) override;
    tresult KEYHOLD_VST3_CALL canResize() override;
    tresult KEYHOLD_VST3_CALL checkSizeConstraint(ViewRect* rect) override;

    // IEventHandler, from a Linux host's run loop: the panel's connection has input. [UI thread]
    void KEYHOLD_VST3_CALL onFDIsSet(FileDescriptor fd) override;
    // ITimerHandler, from a Linux host's run loop. [UI thread]
    void KEYHOLD_VST3_CALL onTimer() override;

    // The controller's value of a parameter changed. [UI thread]
    void parameterChanged(int32 index);

private:
    explicit GateView(GateController& controller);
    ~GateView();

    // The panel's edits go to the controller, which tells the host.
    class Link : public EditController {
    public:
        Link(GateController& controller, GateView& view) : controller(controller), view(view) {}
        void beginEdit(std::int32_t index) override;
        void performEdit(std::int32_t index, float value) override;
        void endEdit(std::int32_t index) override;
        float parameterValue(std::int32_t index) override;
        std::uint32_t gateActivity() override;
        // The window's DPI changed the panel's scale: the frame is asked for the new size.
        void panelResized(int width, int height) override;

    private:
        GateController& controller;
        GateView& view;
    };

    // Linux: takes the host's run loop from the frame or the host's context. [UI thread]
    bool findRunLoop();
    // Registers with the run loop (Linux) or starts a timer on the parent window (Windows). [UI thread]
    bool startIdle(void* parent);
    void stopIdle();

    ReferenceCount references;
    GateController& controller;
    Link link;
    GatePanel panel;
    IPlugFrame* frame = nullptr;
    void* timerWindow = nullptr; // Windows: the host's window whose timer idles the panel
    IRunLoop* runLoop = nullptr; // Linux: the host's
};

} // namespace keyhold::vst3
