// The build without a window system: windows live off screen only.
#include "toolkit/window_backend.h"

namespace keyhold::toolkit {

std::unique_ptr<WindowBackend> createPlatformBackend() {
    return std::make_unique<OffscreenBackend>();
}

} // namespace keyhold::toolkit
