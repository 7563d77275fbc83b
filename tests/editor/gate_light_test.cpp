// The panel in a real child window under every format's host (X11 on Xvfb, or Win32 under wine): its gate
// light with notes through the format's audio entry point and the panel ticked as the format's host ticks
// it; and, where the format passes the host's scale on, the size the panel asks for and its picture at
// each scale.
#include "gate_light_script.h"
#include "panel_parent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace keyhold::testing {
namespace {

std::string formatName(const ::testing::TestParamInfo<ChildWindowFormat>& info) {
    return info.param.name;
}

class PanelInAWindow : public ::testing::TestWithParam<ChildWindowFormat> {};

TEST_P(PanelInAWindow, TheGateLightFollowsTheNotes) {
    PanelParent parent;
    ASSERT_TRUE(parent.ready()) << "no host window";
    const std::unique_ptr<ChildWindowHost> host = GetParam().make();
    ASSERT_NO_FATAL_FAILURE(host->open(parent));
    expectGateLightFollowsTheNotes(*host);
    host->close();
}

INSTANTIATE_TEST_SUITE_P(Formats, PanelInAWindow, ::testing::ValuesIn(childWindowFormats()), formatName);

std::vector<ChildWindowFormat> scalingFormats() {
    std::vector<ChildWindowFormat> formats;
    for (const ChildWindowFormat& format : childWindowFormats()) {
        if (format.scales) {
            formats.push_back(format);
        }
    }
    return formats;
}

class ScaledPanel : public ::testing::TestWithParam<ChildWindowFormat> {};

// The panel is drawn at 1x, 1.5x and 2x: a host's factor picks the nearest of them not below it, 2x at
// most, 1x at least; the window then shows exactly what the panel draws off screen at that scale.
TEST_P(ScaledPanel, TheHostsScaleSetsTheSizeAndTheWindowShowsThePanelDrawnAtIt) {
    PanelParent parent;
    ASSERT_TRUE(parent.ready()) << "no host window";
    struct Case {
        double factor;      // 0: the host gives none
        bool whileEmbedded; // given once the panel is in the window, as hosts do when it moves to a screen
        PanelSize size;
        PanelScale drawn;
    } const cases[] = {
        {0.0, false, {395, 239}, PanelScale::x1},   {1.0, false, {395, 239}, PanelScale::x1},
        {1.5, false, {592, 358}, PanelScale::x1_5}, {2.0, false, {790, 478}, PanelScale::x2},
        {1.1, false, {592, 358}, PanelScale::x1_5}, {1.25, false, {592, 358}, PanelScale::x1_5},
        {2.5, false, {790, 478}, PanelScale::x2},   {3.0, false, {790, 478}, PanelScale::x2},
        {4.0, false, {790, 478}, PanelScale::x2},   {0.5, false, {395, 239}, PanelScale::x1},
        {2.0, true, {790, 478}, PanelScale::x2},    {1.5, true, {592, 358}, PanelScale::x1_5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.factor << (c.whileEmbedded ? " while embedded" : ""));
        const std::unique_ptr<ChildWindowHost> host = GetParam().make();
        if (c.whileEmbedded) {
            ASSERT_NO_FATAL_FAILURE(host->openScaled(parent, 0.0));
            if (!host->rescale(c.factor, c.size)) {
                continue;
            }
        } else {
            ASSERT_NO_FATAL_FAILURE(host->openScaled(parent, c.factor));
        }
        EXPECT_EQ(host->size(), c.size);
        const std::vector<std::uint32_t> drawn = initialPanelPixels(c.drawn);
        long differing = -1;
        for (int attempt = 0; attempt < 100 && differing != 0; ++attempt) {
            host->tick();
            differing = differingPixels(parent.panelPixels(c.size.width, c.size.height), drawn);
            if (differing != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_EQ(differing, 0) << "pixels differ from the off-screen panel";
        host->close();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ScaledPanel, ::testing::ValuesIn(scalingFormats()), formatName);

} // namespace
} // namespace keyhold::testing
