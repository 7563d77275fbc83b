// The mouse as the controls see it, and the loop a held control runs. A window-system backend fills these in
// from its events; tests script them.
#pragma once

#include "toolkit/geometry.h"

namespace keyhold::toolkit {

// Buttons and modifier keys, combined in PointerState::buttons.
enum PointerButtons : int {
    kLButton = 1 << 0,
    kMButton = 1 << 1,
    kRButton = 1 << 2,
    kShift = 1 << 3,
    kControl = 1 << 4,
    kAlt = 1 << 5,
    kApple = 1 << 6, // the command or super key
};

struct PointerState {
    CPoint where;
    int buttons = 0;
};

// What a control polls while the user holds it. [UI thread]
class PointerTracker {
public:
    virtual ~PointerTracker() = default;
    // The pointer's position, buttons and modifiers now; may wait briefly for the next change.
    virtual PointerState currentPointer() = 0;
    // Called once per step of the loop: repaint what changed and give the host its idle.
    virtual void idleWhileHeld() = 0;
};

} // namespace keyhold::toolkit
