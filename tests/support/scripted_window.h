// A window for tests: the host's "parent window" is a WindowScript that feeds the window presses and the
// pointer states of held controls, and keeps what the window showed.
#pragma once

#include "toolkit/window_backend.h"

#include <deque>
#include <memory>
#include <vector>

namespace keyhold::testing {

struct WindowScript {
    std::deque<toolkit::PointerState> presses; // delivered at the next idle
    std::deque<toolkit::PointerState> held;    // polled while a control is held; then the button is up
    std::vector<toolkit::CRect> presented;
    const toolkit::Canvas* canvas = nullptr; // the picture the window shows
    int windows = 0;                         // windows alive
    double scaleChange = 0.0;                // the window system's new scale, reported once
};

class ScriptedWindow : public toolkit::WindowBackend {
public:
    bool create(void* parent, const toolkit::CRect&) override {
        script = static_cast<WindowScript*>(parent);
        if (script != nullptr) {
            ++script->windows;
        }
        return script != nullptr;
    }
    void destroy() override {
        if (script != nullptr) {
            --script->windows;
            script->canvas = nullptr;
            script = nullptr;
        }
    }
    void present(const toolkit::Canvas& canvas, const toolkit::CRect& area) override {
        script->presented.push_back(area);
        script->canvas = &canvas;
    }
    void dispatchEvents(toolkit::WindowEventSink& sink) override {
        while (script != nullptr && !script->presses.empty()) {
            last = script->presses.front();
            script->presses.pop_front();
            sink.onMouseDown(last);
        }
    }
    double takeScaleChange() override {
        const double change = script != nullptr ? script->scaleChange : 0.0;
        if (script != nullptr) {
            script->scaleChange = 0.0;
        }
        return change;
    }
    toolkit::PointerState currentPointer() override {
        if (script == nullptr || script->held.empty()) {
            return {last.where, 0};
        }
        last = script->held.front();
        script->held.pop_front();
        return last;
    }

private:
    WindowScript* script = nullptr;
    toolkit::PointerState last;
};

inline std::unique_ptr<toolkit::WindowBackend> makeScriptedWindow() {
    return std::make_unique<ScriptedWindow>();
}

} // namespace keyhold::testing
