// The panel at 1x, 1.5x and 2x: the 1x layout times the scale, and the same values from the same places.
#include "editor/gate_panel.h"
#include "scripted_window.h"
#include "toolkit/frame.h"
#include "toolkit/web_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keyhold {
namespace {

using namespace toolkit;
using testing::WindowScript;

// Logs what the panel does to the plug-in it edits.
class LoggingController : public EditController {
public:
    // No edit goes anywhere else: `calls` keeps the sequence as text, which two panels can be
    // compared by.
    void beginEdit(std::int32_t index) override { calls.push_back("begin " + std::to_string(index)); }
    void performEdit(std::int32_t index, float value) override {
        // Stored so that parameterValue answers with the panel's own last edit, as a real plug-in
        // would.
        values[index] = value;
        calls.push_back("edit " + std::to_string(index) + " " + std::to_string(value));
    }
    void endEdit(std::int32_t index) override { calls.push_back("end " + std::to_string(index)); }
    float parameterValue(std::int32_t index) override { return values[index]; }
    void openWebPage(const char*) override { calls.push_back("page"); }
    std::vector<std::string> calls;
    // Three different values, so that handles taken from the wrong parameter would sit in the
    // wrong place. Only indexes 0 to 2 may be asked for.
    float values[3] = {0.25f, 0.5f, 0.75f};
};

class ScaledPanel {
public:
    explicit ScaledPanel(PanelScale scale) : panel(controller, testing::makeScriptedWindow) {
        // Set before the open, so that the window and its views are made at this scale from the
        // start.
        panel.setScale(scale);
        panel.open(&script);
    }
    // Declared before the panel, together with the script: the panel is constructed with the
    // controller, and both must still exist when it is destroyed.
    LoggingController controller;
    WindowScript script;
    GatePanel panel;
};

TEST(PanelScale, HostFactorsPickTheNearestDrawnScaleNotBelow) {
    // 1.75 goes up to 2x because 1.5x lies below it. Factors under 1, negative ones and one that
    // is not a number (0.0 / 0.0) give 1x.
    const struct {
        double factor;
        PanelScale scale;
    } cases[] = {{1.0, PanelScale::x1},    {0.5, PanelScale::x1},   {-2.0, PanelScale::x1},
                 {1.25, PanelScale::x1_5}, {1.5, PanelScale::x1_5}, {1.75, PanelScale::x2},
                 {2.0, PanelScale::x2},    {3.0, PanelScale::x2},   {0.0 / 0.0, PanelScale::x1}};
    for (const auto& c : cases) {
        EXPECT_EQ(panelScaleFor(c.factor), c.scale) << c.factor;
    }
}

TEST(PanelScale, EveryViewIsThe1xLayoutTimesTheScale) {
    ScaledPanel one(PanelScale::x1);
    for (PanelScale scale : {PanelScale::x1, PanelScale::x1_5, PanelScale::x2}) {
        SCOPED_TRACE(panelScaleFactor(scale));
        ScaledPanel scaled(scale);
        EXPECT_EQ(scaled.panel.width(), atPanelScale(kPanelWidth, scale));
        EXPECT_EQ(scaled.panel.height(), atPanelScale(kPanelHeight, scale));
        // The first thing shown after the open must be the whole window, not a part of it.
        EXPECT_EQ(scaled.script.presented.front(),
                  (CRect{0, 0, scaled.panel.width(), scaled.panel.height()}));
        const auto& views = scaled.panel.frame()->views();
        const auto& unscaled = one.panel.frame()->views();
        // Ends the test on a mismatch, as the loop uses one index for both lists.
        ASSERT_EQ(views.size(), unscaled.size());
        for (std::size_t i = 0; i < views.size(); ++i) {
            const CRect& r = unscaled[i]->getViewSize();
            // Each edge is scaled by itself. A slider from 66 to 85 goes to 99 and 127 at 1.5x, so
            // it is 28 high.
            const CRect want{atPanelScale(r.left, scale), atPanelScale(r.top, scale),
                             atPanelScale(r.right, scale), atPanelScale(r.bottom, scale)};
            EXPECT_EQ(views[i]->getViewSize(), want) << "view " << i;
        }
    }
}

TEST(PanelScale, AtTwiceTheSizeTheSamePlacesGiveTheSameValues) {
    struct Case {
        const char* what;
        PointerState press;
        std::vector<PointerState> held;
    } const cases[] = {
        {"a drag along the slope", {{28, 70}, kLButton}, {{{53, 70}, kLButton}, {{153, 71}, kLButton}}},
        {"Shift from the press, then moved 100 pixels",
         {{90, 122}, kLButton | kShift},
         {{{190, 122}, kLButton | kShift}, {{140, 125}, kLButton}}},
        {"beyond either end of the floor", {{290, 175}, kLButton}, {{{10, 175}, kLButton}}},
        {"Ctrl+click on the velocity influence", {{200, 130}, kLButton | kControl}, {}},
        {"the web link, slid off and back",
         {{300, 210}, kLButton},
         {{{300, 100}, kLButton}, {{300, 215}, kLButton}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New panels for each case: both start from the same values, and no edit of an earlier
        // case carries over.
        ScaledPanel one(PanelScale::x1), two(PanelScale::x2);
        // Doubles the place only; buttons and modifier keys stay. Twice the distance over twice
        // the travel gives the same value: 25 of 250 pixels and 50 of 500 are both 0.1. Doubling
        // needs no rounding, which 1.5x would.
        auto twice = [](PointerState state) {
            state.where = {2 * state.where.x, 2 * state.where.y};
            return state;
        };
        one.script.presses.push_back(c.press);
        one.script.held.assign(c.held.begin(), c.held.end());
        two.script.presses.push_back(twice(c.press));
        for (const PointerState& state : c.held) {
            two.script.held.push_back(twice(state));
        }
        // One idle call plays the press and all the held states after it.
        one.panel.idle();
        two.panel.idle();
        // Without this, two panels that both ignored the pointer would pass as equal.
        EXPECT_FALSE(one.controller.calls.empty());
        EXPECT_EQ(two.controller.calls, one.controller.calls);
    }
}

} // namespace
} // namespace keyhold
