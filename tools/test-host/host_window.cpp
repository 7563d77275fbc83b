#include "host_window.h"

#ifdef KEYHOLD_HAVE_XCB_RES
#include <xcb/res.h>
#endif

#include <cstdlib>
#include <cstring>
#include <vector>

namespace keyhold::testhost {
namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

xcb_visualid_t argbVisual(const xcb_screen_t* screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0; xcb_depth_next(&depths)) {
        if (depths.data->depth != 32) {
            continue;
        }
        for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                return v.data->visual_id;
            }
        }
    }
    return XCB_NONE;
}

int countWindows(xcb_connection_t* connection, xcb_window_t root) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (tree == nullptr) {
        return 0;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const std::vector<xcb_window_t> list(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    int count = 1;
    for (const xcb_window_t child : list) {
        count += countWindows(connection, child);
    }
    return count;
}

} // namespace

HostWindow::~HostWindow() {
    destroy();
    if (connection != nullptr) {
        xcb_disconnect(connection);
    }
}

bool HostWindow::connect() {
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        return false;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    screen = it.data;
    deleteWindowAtom = internAtom(connection, "WM_DELETE_WINDOW");
    return screen != nullptr;
}

bool HostWindow::create(int width, int height, bool argb, const char* title) {
    std::uint8_t depth = screen->root_depth;
    xcb_visualid_t visual = screen->root_visual;
    colormap = screen->default_colormap;
    if (argb) {
        visual = argbVisual(screen);
        if (visual == XCB_NONE) {
            return false;
        }
        depth = 32;
        colormap = xcb_generate_id(connection);
        xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    }
    window = xcb_generate_id(connection);
    const std::uint32_t values[] = {0xFF202020, 0, XCB_EVENT_MASK_STRUCTURE_NOTIFY, colormap};
    xcb_generic_error_t* error = xcb_request_check(
        connection,
        xcb_create_window_checked(
            connection, depth, window, screen->root, 0, 0, static_cast<std::uint16_t>(width),
            static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
            XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values));
    if (error != nullptr) {
        std::free(error);
        window = XCB_NONE;
        return false;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(std::strlen(title)), title);
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1,
                        &deleteWindowAtom);
    xcb_map_window(connection, window);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); // mapped now
    return true;
}

void HostWindow::destroy() {
    if (connection == nullptr) {
        return;
    }
    if (window != XCB_NONE) {
        xcb_destroy_window(connection, window);
        window = XCB_NONE;
    }
    if (colormap != XCB_NONE && colormap != screen->default_colormap) {
        xcb_free_colormap(connection, colormap);
    }
    colormap = XCB_NONE;
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); // done now
}

xcb_window_t HostWindow::firstChild() {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    xcb_window_t child = XCB_NONE;
    if (tree != nullptr && xcb_query_tree_children_length(tree) > 0) {
        child = xcb_query_tree_children(tree)[0];
    }
    std::free(tree);
    return child;
}

bool HostWindow::handleEvents() {
    bool open = true;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        const int type = event->response_type & 0x7F;
        if (type == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[0] == deleteWindowAtom) {
            open = false;
        }
        if (type == XCB_DESTROY_NOTIFY &&
            reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window) {
            open = false;
        }
        std::free(event);
    }
    return open && xcb_connection_has_error(connection) == 0;
}

XServerCounts HostWindow::counts() {
    XServerCounts result;
    result.windows = countWindows(connection, screen->root);
#ifdef KEYHOLD_HAVE_XCB_RES
    xcb_res_query_clients_reply_t* clients =
        xcb_res_query_clients_reply(connection, xcb_res_query_clients(connection), nullptr);
    if (clients == nullptr) {
        return result;
    }
    result.clients = xcb_res_query_clients_clients_length(clients);
    result.resources = 0;
    for (auto it = xcb_res_query_clients_clients_iterator(clients); it.rem > 0; xcb_res_client_next(&it)) {
        xcb_res_query_client_resources_reply_t* held = xcb_res_query_client_resources_reply(
            connection, xcb_res_query_client_resources(connection, it.data->resource_base), nullptr);
        if (held == nullptr) {
            continue;
        }
        const xcb_res_type_t* types = xcb_res_query_client_resources_types(held);
        for (int i = 0; i < xcb_res_query_client_resources_types_length(held); ++i) {
            result.resources += types[i].count;
        }
        std::free(held);
    }
    std::free(clients);
#endif
    return result;
}

} // namespace keyhold::testhost
