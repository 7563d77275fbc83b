#include "x_test_support.h"

#include <xcb/res.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

extern char** environ;

namespace keyhold::xtest {

pid_t startProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : -1;
}

int waitProcess(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runProcess(const std::vector<std::string>& argv) {
    const pid_t pid = startProcess(argv);
    return pid > 0 ? waitProcess(pid) : -1;
}

XvfbServer::XvfbServer(int depth) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, ready[1], 3); // dup2 clears close-on-exec
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    const std::string screen = "1024x768x" + std::to_string(depth); // room for the panel at 2x
    const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                          screen.c_str(), "-nolisten",  "tcp", nullptr};
    if (posix_spawnp(&pid, "Xvfb", &files, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&files);
    close(ready[1]);
    // Xvfb writes its display number once it accepts connections.
    char number[32] = {};
    std::size_t got = 0;
    while (pid > 0 && got < sizeof number - 1) {
        const ssize_t n = read(ready[0], number + got, sizeof number - 1 - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
        if (number[got - 1] == '\n') {
            break;
        }
    }
    close(ready[0]);
    if (got > 1) {
        display = ":" + std::string(number, got - 1);
        setenv("DISPLAY", display.c_str(), 1);
    }
}

XvfbServer::~XvfbServer() {
    kill();
}

void XvfbServer::kill() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        waitProcess(pid);
        pid = -1;
    }
}

XClient::XClient() {
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        connection = nullptr;
        return;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    screen = it.data;
}

XClient::~XClient() {
    if (connection != nullptr) {
        xcb_disconnect(connection);
    }
}

xcb_window_t XClient::makeWindow(int width, int height, bool argb) {
    std::uint8_t depth = screen->root_depth;
    xcb_visualid_t visual = screen->root_visual;
    xcb_colormap_t colormap = screen->default_colormap;
    if (argb) {
        visual = XCB_NONE;
        for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0 && visual == XCB_NONE;
             xcb_depth_next(&d)) {
            if (d.data->depth == 32 && xcb_depth_visuals_length(d.data) > 0) {
                visual = xcb_depth_visuals(d.data)[0].visual_id;
            }
        }
        if (visual == XCB_NONE) {
            return XCB_NONE;
        }
        depth = 32;
        colormap = xcb_generate_id(connection);
        xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    }
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {0, 0, colormap};
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_create_window_checked(
                        connection, depth, window, screen->root, 0, 0, static_cast<std::uint16_t>(width),
                        static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values));
    if (error != nullptr) {
        std::free(error);
        return XCB_NONE;
    }
    xcb_map_window(connection, window);
    sync();
    return window;
}

void XClient::destroyWindow(xcb_window_t window) {
    xcb_destroy_window(connection, window);
    sync();
}

std::vector<xcb_window_t> XClient::children(xcb_window_t window) {
    std::vector<xcb_window_t> result;
    if (auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr)) {
        const xcb_window_t* list = xcb_query_tree_children(tree);
        result.assign(list, list + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return result;
}

int XClient::windowCount() {
    int count = 0;
    std::vector<xcb_window_t> pending{screen->root};
    while (!pending.empty()) {
        const xcb_window_t window = pending.back();
        pending.pop_back();
        ++count;
        for (const xcb_window_t child : children(window)) {
            pending.push_back(child);
        }
    }
    return count;
}

int XClient::clientCount() {
    auto* reply = xcb_res_query_clients_reply(connection, xcb_res_query_clients(connection), nullptr);
    const int count = reply != nullptr ? xcb_res_query_clients_clients_length(reply) : -1;
    std::free(reply);
    return count;
}

int XClient::clientCountSettledAt(int expected) {
    int count = clientCount();
    for (int i = 0; i < 200 && count != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = clientCount();
    }
    return count;
}

std::vector<std::uint32_t> XClient::pixels(xcb_window_t window, int width, int height) {
    std::vector<std::uint32_t> result;
    auto* image = xcb_get_image_reply(connection,
                                      xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                                    static_cast<std::uint16_t>(width),
                                                    static_cast<std::uint16_t>(height), ~0u),
                                      nullptr);
    if (image == nullptr) {
        return result;
    }
    // Read back through the screen's visual: 32 bits per pixel at depth 24, 16 at depth 16 (5-6-5).
    const std::uint8_t* data = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    const int stride = length / height; // rows are padded to 32 bits
    const int bytes = stride / width;
    for (int i = 0; i < width * height; ++i) {
        const std::uint8_t* at = data + (i / width) * stride + (i % width) * bytes;
        if (bytes == 4) {
            std::uint32_t p = 0;
            for (int b = 0; b < 4; ++b) {
                p |= std::uint32_t{at[b]} << (8 * b);
            }
            result.push_back(p & 0xFFFFFF);
        } else if (bytes == 2) {
            const std::uint32_t p = at[0] | (std::uint32_t{at[1]} << 8);
            result.push_back(((p >> 11) & 0x1F) << 19 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3);
        }
    }
    std::free(image);
    return result;
}

void XClient::sync() {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace keyhold::xtest
