// The build for X11: the editor's window is a child of the host's X window.
#include "toolkit/x11/xcb_window_backend.h"

namespace keyhold::toolkit {

std::unique_ptr<WindowBackend> createPlatformBackend() {
    return std::make_unique<XcbWindowBackend>();
}

} // namespace keyhold::toolkit
