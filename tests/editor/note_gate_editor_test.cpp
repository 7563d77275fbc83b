// The editor inside the effect, driven as a host and a user would, with a scripted window.
#include "editor/editor_bitmaps.h"
#include "keyhold/version.h"
#include "scripted_window.h"
#include "toolkit/frame.h"
#include "toolkit/horizontal_slider.h"
#include "toolkit/indicator.h"
#include "toolkit/kick_button.h"
#include "toolkit/param_display.h"
#include "toolkit/web_page.h"
#include "vst2/note_gate_editor.h"
#include "vst2/note_gate_plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace keyhold {
namespace {

using namespace toolkit;
using testing::WindowScript;

// The host: records its calls, and at each automation notes whether the editor had heard the change.
struct HostLog {
    std::vector<std::string> calls;
    NoteGateEditor* editor = nullptr;
};
HostLog* hostLog = nullptr;

VstIntPtr VST_CALL hostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
    if (opcode == audioMasterVersion) {
        return 2400;
    }
    if (hostLog == nullptr) {
        return 0;
    }
    switch (opcode) {
    case audioMasterAutomate: {
        const bool heard = (hostLog->editor->pendingParameterChanges() & (1u << index)) != 0;
        hostLog->calls.push_back("automate " + std::to_string(index) + " " + std::to_string(opt) +
                                 (heard ? " heard" : " unheard"));
        break;
    }
    case audioMasterBeginEdit:
        hostLog->calls.push_back("begin " + std::to_string(index));
        break;
    case audioMasterEndEdit:
        hostLog->calls.push_back("end " + std::to_string(index));
        break;
    case audioMasterIdle:
        hostLog->calls.push_back("idle");
        break;
    default:
        break;
    }
    return 0;
}

std::vector<std::string> openedPages;
void recordPage(const char* url) {
    openedPages.emplace_back(url);
}

EditorCreation scriptedEditor(NoteGateEffect& effect) {
    return {new NoteGateEditor(&effect, testing::makeScriptedWindow), false};
}

class NoteGateEditorTest : public ::testing::Test {
protected:
    NoteGateEditorTest() : plugin(hostCallback, scriptedEditor) {
        editor = static_cast<NoteGateEditor*>(plugin.getEditor());
        log.editor = editor;
        hostLog = &log;
        openedPages.clear();
        previousOpener = setWebPageOpener(recordPage);
    }
    ~NoteGateEditorTest() override {
        setWebPageOpener(previousOpener);
        hostLog = nullptr;
    }

    VstIntPtr dispatch(VstInt32 opcode, void* ptr = nullptr) {
        return plugin.getAeffect()->dispatcher(plugin.getAeffect(), opcode, 0, 0, ptr, 0.0f);
    }
    void openWindow() { ASSERT_EQ(dispatch(effEditOpen, &script), 1); }
    template <typename T> T* control(std::size_t index) {
        return dynamic_cast<T*>(editor->getFrame()->views().at(index).get());
    }
    CHorizontalSlider* slider(int index) {
        return control<CHorizontalSlider>(static_cast<std::size_t>(index));
    }
    CParamDisplay* display(int index) { return control<CParamDisplay>(static_cast<std::size_t>(4 + index)); }
    std::string shownText(int index) {
        char text[CParamDisplay::kTextBufferSize];
        display(index)->valueText(text);
        return text;
    }
    // A press and the pointer states that follow it, delivered at the next idle.
    void userDoes(PointerState press, std::vector<PointerState> held = {}) {
        script.presses.push_back(press);
        script.held.assign(held.begin(), held.end());
        log.calls.clear();
        dispatch(effEditIdle);
    }

    HostLog log;
    NoteGatePlugin plugin;
    NoteGateEditor* editor;
    WindowScript script;
    WebPageOpener previousOpener;
};

TEST_F(NoteGateEditorTest, RectangleIsTheBackgroundsBeforeTheFirstOpen) {
    ERect* rect = nullptr;
    EXPECT_EQ(dispatch(effEditGetRect, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 239);
    EXPECT_EQ(rect->right, 395);
    EXPECT_EQ(editor->getFrame(), nullptr);
}

TEST_F(NoteGateEditorTest, OpenBuildsTheControlsAndTheLightInOrderFromTheEffectsValues) {
    plugin.setParameter(kVelocityInfluence, 0.4f); // while closed: shown by the next open
    plugin.setParameter(kFloor, 0.5f);
    openWindow();
    const struct {
        const char* kind;
        CRect rect;
        float value;
    } expected[] = {
        {"slider", {14, 66, 294, 85}, 0.031622779f},   {"slider", {14, 118, 294, 137}, 0.4f},
        {"slider", {14, 170, 294, 189}, 0.5f},         {"button", {269, 202, 388, 237}, 0.0f},
        {"display", {315, 69, 370, 79}, 0.031622779f}, {"display", {315, 121, 370, 131}, 0.4f},
        {"display", {315, 173, 370, 183}, 0.5f},       {"light", {252, 29, 267, 44}, 0.0f},
    };
    const auto& views = editor->getFrame()->views();
    ASSERT_EQ(views.size(), std::size(expected));
    for (std::size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(i);
        auto* asControl = dynamic_cast<CControl*>(views[i].get());
        const std::string kind = dynamic_cast<CHorizontalSlider*>(asControl) ? "slider"
                                 : dynamic_cast<CKickButton*>(asControl)     ? "button"
                                 : dynamic_cast<CParamDisplay*>(asControl)   ? "display"
                                 : dynamic_cast<CIndicator*>(asControl)      ? "light"
                                                                             : "?";
        EXPECT_EQ(kind, expected[i].kind);
        EXPECT_EQ(asControl->getViewSize(), expected[i].rect);
        EXPECT_EQ(asControl->getValue(), expected[i].value);
    }
    EXPECT_EQ(control<CKickButton>(3)->getTag(), kWebLinkTag);
    EXPECT_EQ(shownText(0), "3.0  ms");
    EXPECT_EQ(shownText(1), "40.0 %");
    EXPECT_EQ(shownText(2), "-18.1  dB");
    EXPECT_EQ(script.windows, 1);
    EXPECT_EQ(script.presented.back(), (CRect{0, 0, 395, 239})); // the whole window is shown at once
}

TEST_F(NoteGateEditorTest, CtrlClickGoesToTheDefaultAndAutomatesOnlyAChange) {
    openWindow();
    const struct {
        int index;
        float before;
        float after;
        std::vector<std::string> calls;
        const char* text;
    } table[] = {
        {kSlope, 0.5f, 0.031622779f, {"automate 0 0.031623 heard"}, "3.0  ms"},
        {kSlope, 0.031622779f, 0.031622779f, {}, "3.0  ms"},
        {kVelocityInfluence, 0.0f, 1.0f, {"automate 1 1.000000 heard"}, "100.0 %"},
        {kFloor, 0.25f, 0.0f, {"automate 2 0.000000 heard"}, "-oo  dB"},
        {kFloor, 0.0f, 0.0f, {}, "-oo  dB"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.index);
        plugin.setParameter(row.index, row.before);
        dispatch(effEditIdle);
        userDoes({{100, 70 + 52 * row.index}, kLButton | kControl});
        EXPECT_EQ(plugin.getParameter(row.index), row.after);
        EXPECT_EQ(log.calls, row.calls);
        EXPECT_EQ(shownText(row.index), row.text);
    }
}

TEST_F(NoteGateEditorTest, DragBracketsEachAutomationBetweenBeginAndEndAndTheReadoutFollows) {
    openWindow();
    userDoes({{153, 125}, kLButton},
             {{{178, 125}, kLButton}, {{178, 125}, kLButton}, {{203, 125}, kLButton}});
    EXPECT_EQ(log.calls, (std::vector<std::string>{"begin 1", "automate 1 0.500000 heard", "idle",
                                                   "automate 1 0.600000 heard", "idle", "idle",
                                                   "automate 1 0.700000 heard", "idle", "end 1"}));
    EXPECT_FLOAT_EQ(plugin.getParameter(kVelocityInfluence), 0.7f);
    EXPECT_EQ(shownText(1), "70.0 %");
    EXPECT_EQ(editor->pendingParameterChanges(), 0u);
}

TEST_F(NoteGateEditorTest, HostChangesAreRecordedAndShownAtTheNextIdle) {
    openWindow();
    script.presented.clear();
    plugin.setParameter(kFloor, 0.5f);
    plugin.setParameter(7, 0.9f); // no control, nothing recorded for it
    EXPECT_EQ(editor->pendingParameterChanges(), 1u << kFloor);
    EXPECT_EQ(slider(kFloor)->getValue(), 0.0f); // nothing touched yet
    dispatch(effEditIdle);
    EXPECT_EQ(slider(kFloor)->getValue(), 0.5f);
    EXPECT_EQ(shownText(kFloor), "-18.1  dB");
    EXPECT_EQ(slider(kSlope)->getValue(), 0.031622779f);
    EXPECT_EQ(script.presented, (std::vector<CRect>{{14, 170, 294, 189}, {315, 173, 370, 183}}));
    dispatch(effEditIdle);
    EXPECT_EQ(script.presented.size(), 2u); // nothing further changed
}

TEST_F(NoteGateEditorTest, ValuesOutsideTheRangeOrNotNumbersGiveDefinedHandles) {
    // Whatever a host stores, the handle sits somewhere defined: a value that is not a number at the left
    // end, a huge one out of sight, at open and at idle alike.
    plugin.setParameter(kSlope, std::nanf(""));
    plugin.setParameter(kFloor, 1e30f);
    openWindow();
    EXPECT_TRUE(slider(kSlope)->handleRect() == (CRect{14, 66, 44, 84}));
    EXPECT_TRUE(slider(kFloor)->handleRect().isEmpty());
    plugin.setParameter(kVelocityInfluence, -std::numeric_limits<float>::infinity());
    plugin.setParameter(kFloor, std::numeric_limits<float>::infinity());
    dispatch(effEditIdle);
    EXPECT_TRUE(slider(kVelocityInfluence)->handleRect() == (CRect{14, 118, 44, 137}));
    EXPECT_TRUE(slider(kFloor)->handleRect().isEmpty());
    EXPECT_EQ(shownText(kSlope), "nan  ms");
}

TEST_F(NoteGateEditorTest, ReopeningShowsTheSameWindowWithTheValuesSetWhileClosed) {
    openWindow();
    const std::vector<std::uint32_t> first(script.canvas->data(), script.canvas->data() + 395 * 239);
    dispatch(effEditClose);
    EXPECT_EQ(script.windows, 0);
    EXPECT_EQ(editor->getFrame(), nullptr);
    plugin.setParameter(kSlope, 1.0f); // closed: recorded, shown by the next open
    openWindow();
    EXPECT_EQ(slider(kSlope)->getValue(), 1.0f);
    EXPECT_EQ(shownText(kSlope), "3,000.0  ms");
    plugin.setParameter(kSlope, 0.031622779f);
    dispatch(effEditIdle);
    const std::vector<std::uint32_t> again(script.canvas->data(), script.canvas->data() + 395 * 239);
    EXPECT_EQ(first, again);
}

TEST_F(NoteGateEditorTest, WebLinkOpensThePageOncePerPressOnTheButton) {
    openWindow();
    const CPoint on{320, 220}, off{320, 150};
    const struct {
        const char* pattern;
        std::vector<PointerState> held;
        std::size_t pages;
    } table[] = {
        {"press and release on it", {{on, kLButton}, {on, 0}}, 1},
        {"slide off, back on, release", {{off, kLButton}, {on, kLButton}, {on, 0}}, 2},
        {"release off it", {{off, kLButton}, {off, 0}}, 1},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.pattern);
        openedPages.clear();
        userDoes({on, kLButton}, row.held);
        EXPECT_EQ(openedPages, std::vector<std::string>(row.pages, KEYHOLD_WEB_LINK));
        EXPECT_EQ(control<CKickButton>(3)->getValue(), 0.0f);
    }
    userDoes({on, kRButton});
    EXPECT_TRUE(openedPages.size() == 1u);
}

TEST_F(NoteGateEditorTest, OpenWithoutAUsableParentAnswersZeroAndLeavesItClosed) {
    EXPECT_EQ(dispatch(effEditOpen, nullptr), 0); // the scripted window needs its script
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(dispatch(effEditIdle), 1);
    openWindow();
    EXPECT_NE(editor->getFrame(), nullptr);
}

// The composed window, pixel for pixel.
class PanelPixelsTest : public NoteGateEditorTest {
protected:
    std::uint32_t shown(int x, int y) const { return script.canvas->pixel(x, y); }
    static BitmapRef bitmap(int id) { return BitmapRef::adopt(loadEditorBitmap(id)); }
};

TEST_F(PanelPixelsTest, HandlesSitAtTheirValuesAndShowTheTrackOnlyWhereTheyShould) {
    plugin.setParameter(kSlope, 0.0f);
    plugin.setParameter(kVelocityInfluence, 0.5f);
    plugin.setParameter(kFloor, 1.0f);
    openWindow();
    const BitmapRef background = bitmap(kBackgroundBitmap);
    const struct {
        int id;
        int left;
        int top;
        bool whiteKeyed;
    } handles[] = {{kSlopeHandleBitmap, 14, 66, false},
                   {kVelocityInfluenceHandleBitmap, 139, 118, true},
                   {kFloorHandleBitmap, 264, 170, true}};
    int whiteShown = 0, trackShown = 0;
    for (const auto& h : handles) {
        SCOPED_TRACE(h.id);
        const BitmapRef handle = bitmap(h.id);
        for (int y = 0; y < 19; ++y) {
            for (int x = -2; x < 32; ++x) {
                const bool onHandle = x >= 0 && x < 30 && y < handle->height();
                const std::uint32_t under = background->pixel(h.left + x, h.top + y);
                const std::uint32_t own = onHandle ? handle->pixel(x, y) : under;
                const bool seeThrough = h.whiteKeyed && own == kWhitePixel;
                ASSERT_EQ(shown(h.left + x, h.top + y), seeThrough ? under : own) << x << "," << y;
                whiteShown += !h.whiteKeyed && own == kWhitePixel;
                trackShown += seeThrough;
            }
        }
    }
    EXPECT_GT(whiteShown, 0);  // the slope handle's highlights stay white
    EXPECT_EQ(trackShown, 30); // the velocity handle's bottom row shows the track
}

TEST_F(PanelPixelsTest, ReadoutTextLiesInsideItsBoxInTheReadoutColour) {
    openWindow();
    const BitmapRef background = bitmap(kBackgroundBitmap);
    const std::uint32_t ink = kReadoutFontColor.pixel();
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const CRect box = CRect{315, 69, 370, 79}.offsetBy(0, 52 * index);
        int inked = 0;
        for (int y = box.top - 3; y < box.bottom + 3; ++y) {
            for (int x = box.left - 3; x < box.right + 3; ++x) {
                const bool inside = box.touches({x, y}) && x < box.right && y < box.bottom;
                if (shown(x, y) != background->pixel(x, y)) {
                    ASSERT_TRUE(inside) << x << "," << y;
                    ASSERT_EQ(shown(x, y), ink) << x << "," << y;
                    ++inked;
                }
            }
        }
        EXPECT_GT(inked, 20);
    }
}

} // namespace
} // namespace keyhold
