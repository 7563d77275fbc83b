// The shipped module's editor in a real X window, driven through the dispatcher as a host does: failed
// opens that change nothing, repeated open and close, a host that takes its window down first, and an X
// server that goes away. None of it may end the host's process.
#include "host/plugin_instance.h"
#include "recording_host.h"
#include "x_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>

namespace keyhold {
namespace {

using host::dispatch;

void* asParent(xcb_window_t window) {
    return reinterpret_cast<void*>(std::uintptr_t{window});
}

class X11ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_DFL); // as most hosts leave it
        ASSERT_TRUE(server.running());
        ASSERT_TRUE(client.connected());
        plugin.emplace(KEYHOLD_PLUGIN_PATH, host::RecordingHost::callback());
        ASSERT_TRUE(plugin->ok()) << plugin->error();
        effect = plugin->effect();
        parent = client.makeWindow(395, 239);
        ASSERT_NE(parent, XCB_NONE);
        baselineClients = client.clientCount();
    }
    std::size_t editorWindows() { return client.children(parent).size(); }

    xtest::XvfbServer server;
    xtest::XClient client;
    host::RecordingHost recorder;
    std::optional<host::Vst2Instance> plugin; // closes the effect while the server still runs
    AEffect* effect = nullptr;
    xcb_window_t parent = XCB_NONE;
    int baselineClients = 0;
};

TEST_F(X11ModuleTest, OpenWithoutAUsableParentOrServerAnswersZeroAndChangesNothing) {
    struct Case {
        const char* what;
        const char* display; // null: unset
        bool realWindow;     // else an id that names no window
    } const cases[] = {
        {"null parent", "", false},
        {"unknown window id", "", false},
        {"no DISPLAY", nullptr, true},
        {"no server at DISPLAY", ":9999", true},
    };
    const std::string display = server.name();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.display == nullptr) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", *c.display != 0 ? c.display : display.c_str(), 1);
        }
        void* target = c.realWindow ? asParent(parent) : nullptr;
        if (std::string(c.what) == "unknown window id") {
            target = asParent(xcb_generate_id(client.get()));
        }
        EXPECT_EQ(dispatch(effect, effEditOpen, 0, 0, target), 0);
        EXPECT_EQ(dispatch(effect, effEditIdle), 1);
        dispatch(effect, effEditClose);
        setenv("DISPLAY", display.c_str(), 1);
        EXPECT_EQ(editorWindows(), 0u);
        EXPECT_EQ(client.clientCountSettledAt(baselineClients), baselineClients)
            << "a connection was left open";
    }
    ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, asParent(parent)), 1);
    EXPECT_EQ(editorWindows(), 1u);
}

TEST_F(X11ModuleTest, OpensInsideTheHostWindowAndClosesAnyNumberOfTimes) {
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, asParent(parent)), 1);
        ASSERT_EQ(editorWindows(), 1u);
        effect->setParameter(effect, 2, 0.02f * static_cast<float>(i)); // host automation while open
        dispatch(effect, effEditIdle);
        dispatch(effect, effEditClose);
        ASSERT_EQ(editorWindows(), 0u);
    }
    EXPECT_EQ(client.clientCountSettledAt(baselineClients), baselineClients);
    // Deleting the effect with its window open takes the window down with it.
    ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, asParent(parent)), 1);
    plugin.reset(); // effClose
    effect = nullptr;
    EXPECT_EQ(editorWindows(), 0u);
    EXPECT_EQ(client.clientCountSettledAt(baselineClients), baselineClients);
}

TEST_F(X11ModuleTest, AHostThatDestroysItsWindowFirstCanStillIdleAndClose) {
    ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, asParent(parent)), 1);
    client.destroyWindow(parent);
    effect->setParameter(effect, 0, 0.7f);
    dispatch(effect, effEditIdle);
    dispatch(effect, effEditClose);
    EXPECT_EQ(client.clientCountSettledAt(baselineClients), baselineClients);
    const xcb_window_t next = client.makeWindow(395, 239);
    EXPECT_EQ(dispatch(effect, effEditOpen, 0, 0, asParent(next)), 1);
    EXPECT_EQ(client.children(next).size(), 1u);
}

TEST_F(X11ModuleTest, TheXServerGoingAwayDoesNotEndTheHost) {
    // Close straight after the server died (the editor writes before it could have read of the loss), and
    // idle with something to draw first.
    for (const bool idleFirst : {false, true}) {
        SCOPED_TRACE(idleFirst ? "idle, then close" : "close at once");
        xtest::XvfbServer other;
        ASSERT_TRUE(other.running());
        xtest::XClient otherClient;
        const xcb_window_t window = otherClient.makeWindow(395, 239);
        ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, asParent(window)), 1);
        dispatch(effect, effEditIdle);
        other.kill();
        if (idleFirst) {
            effect->setParameter(effect, 1, 0.25f);
            dispatch(effect, effEditIdle);
        }
        dispatch(effect, effEditClose);
    }
    SUCCEED() << "still running";
}

} // namespace
} // namespace keyhold
