// What the panel needs of the plug-in it edits, in its own terms: each format's adapter implements it with
// that format's calls (VST 2: beginEdit / setParameterAutomated / endEdit; LV2: the UI's write function and
// touch; VST3: beginEdit / performEdit / endEdit on the component handler; CLAP: parameter gestures).
#pragma once

#include <cstdint>

namespace keyhold {

class EditController {
public:
    virtual ~EditController() = default;
    // The user takes hold of a slider. [UI thread]
    virtual void beginEdit(std::int32_t index) = 0;
    // The user moved it to `value` (0..1): store it and tell the host. [UI thread]
    virtual void performEdit(std::int32_t index, float value) = 0;
    // The user let go. [UI thread]
    virtual void endEdit(std::int32_t index) = 0;
    // The parameter's current value, as the panel shows it. [UI thread]
    virtual float parameterValue(std::int32_t index) = 0;
    // Called repeatedly while the user holds a slider (the panel runs its own loop then): lets a host that
    // needs it keep its own window alive. [UI thread]
    virtual void idleWhileHeld() {}
    // The gate light's value as the audio thread last published it (GateCore::gateActivity); 0, a dark
    // light, where the format gives the panel no way to it. [UI thread]
    virtual std::uint32_t gateActivity() { return 0; }
    // The panel changed its size by itself, as the window system's scale for its window changed: the host
    // is to give it that size. [UI thread]
    virtual void panelResized(int /*width*/, int /*height*/) {}
    // The web-link button was pressed. The default opens the page in the desktop's browser. [UI thread]
    virtual void openWebPage(const char* url);
};

} // namespace keyhold
