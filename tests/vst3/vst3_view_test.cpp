// The plug-in's view as a host sees it: its one size, the window system it embeds in, refusals that keep
// a host from a window nobody would idle, and on Windows a real child window idled by its timer.
#include "core/parameters.h"
#include "vst3_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#ifdef _WIN32
#include "user_input.h"
#endif

namespace keyhold::vst3test {
namespace {

#ifdef _WIN32
constexpr const char* kOwnPlatform = kPlatformTypeHWND;
constexpr const char* kOtherPlatform = kPlatformTypeX11EmbedWindowID;
#else
constexpr const char* kOwnPlatform = kPlatformTypeX11EmbedWindowID;
constexpr const char* kOtherPlatform = kPlatformTypeHWND;
#endif

// A frame that offers nothing beyond itself: no run loop.
class BareFrame : public HostObject<IPlugFrame> {
public:
    tresult KEYHOLD_VST3_CALL resizeView(IPlugView*, ViewRect*) override { return kResultFalse; }
};

class Vst3View : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.load(bundleLibrary(KEYHOLD_VST3_BUNDLE))) << module.error();
        plugin = std::make_unique<Vst3Instance>(module.factory());
        ASSERT_TRUE(plugin->ready());
        view = plugin->controller->createView("editor");
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override {
        if (view != nullptr) {
            EXPECT_EQ(view->release(), 0u);
        }
    }

    Vst3Module module;
    std::unique_ptr<Vst3Instance> plugin;
    IPlugView* view = nullptr;
};

TEST_F(Vst3View, OneFixedSizeAndOneWindowSystem) {
    EXPECT_EQ(plugin->controller->createView("other"), nullptr);
    EXPECT_EQ(plugin->controller->createView(nullptr), nullptr);

    ViewRect size{1, 2, 3, 4};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.left, 0);
    EXPECT_EQ(size.top, 0);
    EXPECT_EQ(size.right, 395);
    EXPECT_EQ(size.bottom, 239);
    EXPECT_EQ(view->canResize(), kResultFalse);
    ViewRect asked{10, 20, 900, 900};
    EXPECT_EQ(view->checkSizeConstraint(&asked), kResultTrue);
    EXPECT_EQ(asked.right - asked.left, 395);
    EXPECT_EQ(asked.bottom - asked.top, 239);
    ViewRect same{0, 0, 395, 239};
    ViewRect bigger{0, 0, 500, 300};
    EXPECT_EQ(view->onSize(&same), kResultOk);
    EXPECT_EQ(view->onSize(&bigger), kResultFalse);

    EXPECT_EQ(view->isPlatformTypeSupported(kOwnPlatform), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kOtherPlatform), kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported("NSView"), kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);
    EXPECT_EQ(view->attached(nullptr, kOwnPlatform), kResultFalse);
    int parent = 0;
    EXPECT_EQ(view->attached(&parent, kOtherPlatform), kResultFalse);
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse) << "keys stay the host's";
}

#ifndef _WIN32
TEST_F(Vst3View, WithoutTheHostsRunLoopNoWindowIsMade) {
    BareFrame frame;
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    // Refused before any window system is reached, so this needs no display.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{0x200000}), kOwnPlatform), kResultFalse);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_EQ(frame.references(), 0);
}
#else
TEST_F(Vst3View, AChildWindowIdledByItsTimer) {
    static HWND hostWindow = wintest::makeHostWindow(560, 300);
    if (hostWindow == nullptr) {
        if (wintest::windowsRequired()) {
            FAIL() << "no window could be made";
        }
        GTEST_SKIP() << "no display";
    }
    BareFrame frame;
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(hostWindow, kOwnPlatform), kResultOk);
    HWND child = GetWindow(hostWindow, GW_CHILD);
    ASSERT_NE(child, nullptr);
    auto pump = [] {
        const DWORD end = GetTickCount() + 300;
        while (GetTickCount() < end) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageA(&message);
            }
            Sleep(5);
        }
    };
    pump();
    const std::vector<std::uint32_t> before = wintest::windowPixels(child, 395, 239);
    // A host's automation: nothing but the view's timer redraws the window.
    ASSERT_EQ(plugin->controller->setParamNormalized(kFloor, 1.0), kResultOk);
    pump();
    EXPECT_NE(wintest::windowPixels(child, 395, 239), before) << "the floor slider did not move";
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(GetWindow(hostWindow, GW_CHILD), nullptr);
    view->setFrame(nullptr);
}
#endif

} // namespace
} // namespace keyhold::vst3test
