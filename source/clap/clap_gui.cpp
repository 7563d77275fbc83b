// The panel inside the host's window: an X11 child window on Linux, a Win32 child window on Windows, at the
// scale the host sets (1x, 1.5x or 2x; fixed at that size), painted and fed its window events from the
// host's timer and descriptor callbacks.
#include "clap/clap_plugin_instance.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include <utility>
#include <vector>
#endif

namespace keyhold::clap {

namespace {

#ifdef _WIN32
constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
#endif
// How often the panel redraws what changed and, where the host watches no descriptor, reads its events.
constexpr std::uint32_t kIdlePeriodMs = 20;

GatePlugin& self(const clap_plugin* plugin) {
    return GatePlugin::of(plugin);
}

#ifdef _WIN32
// Where the host offers no timer: a thread timer, whose ticks the host's own message loop dispatches on its
// UI thread. The table of which instance each timer drives is touched on that thread only.
std::vector<std::pair<UINT_PTR, GatePlugin*>> windowsTimers;

// [UI thread]
void CALLBACK windowsTimerTick(HWND, UINT, UINT_PTR id, DWORD) {
    for (const auto& [timer, instance] : windowsTimers) {
        if (timer == id) {
            instance->idlePanel();
            return;
        }
    }
}
#endif

} // namespace

// Every function [UI thread].
extern const clap_plugin_gui kGui = {
    [](const clap_plugin* p, const char* api, bool floating) {
        return self(p).isWindowApiSupported(api, floating);
    },
    [](const clap_plugin*, const char** api, bool* floating) {
        if (api == nullptr || floating == nullptr) {
            return false;
        }
        *api = kWindowApi;
        *floating = false;
        return true;
    },
    [](const clap_plugin* p, const char* api, bool floating) { return self(p).createGui(api, floating); },
    [](const clap_plugin* p) { self(p).destroyGui(); },
    [](const clap_plugin* p, double scale) { return self(p).setGuiScale(scale); },
    [](const clap_plugin* p, std::uint32_t* width, std::uint32_t* height) {
        return self(p).guiSize(width, height);
    },
    [](const clap_plugin*) { return false; },
    [](const clap_plugin*, clap_gui_resize_hints* hints) {
        if (hints == nullptr) {
            return false;
        }
        *hints = {false, false, false, 0, 0};
        return true;
    },
    [](const clap_plugin*, std::uint32_t*, std::uint32_t*) { return false; },
    [](const clap_plugin* p, std::uint32_t width, std::uint32_t height) {
        std::uint32_t w = 0, h = 0;
        return self(p).guiSize(&w, &h) && width == w && height == h;
    },
    [](const clap_plugin* p, const clap_window* window) { return self(p).setParent(window); },
    [](const clap_plugin*, const clap_window*) { return false; }, // embedded only
    [](const clap_plugin*, const char*) {},
    // The panel is a child of the host's window and shows and hides with it.
    [](const clap_plugin*) { return true; },
    [](const clap_plugin*) { return true; },
};

extern const clap_plugin_timer_support kTimerSupport = {
    // [UI thread]
    [](const clap_plugin* p, clap_id timer) { self(p).onTimer(timer); },
};

extern const clap_plugin_posix_fd_support kPosixFdSupport = {
    // [UI thread]
    [](const clap_plugin* p, int fd, std::uint32_t) { self(p).onFd(fd); },
};

bool GatePlugin::isWindowApiSupported(const char* api, bool floating) const {
    return !floating && api != nullptr && std::strcmp(api, kWindowApi) == 0;
}

bool GatePlugin::createGui(const char* api, bool floating) {
    if (guiCreated || !isWindowApiSupported(api, floating)) {
        return false;
    }
#ifndef _WIN32
    // Without the host's timer nothing would ever draw the panel.
    if (hostTimers == nullptr || hostTimers->register_timer == nullptr ||
        hostTimers->unregister_timer == nullptr) {
        return false;
    }
#endif
    guiCreated = true;
    return true;
}

void GatePlugin::destroyGui() {
    if (!guiCreated) {
        return;
    }
    if (watchedFd >= 0) {
        hostFds->unregister_fd(host, watchedFd);
        watchedFd = -1;
    }
    if (timerRegistered) {
        hostTimers->unregister_timer(host, timer);
        timerRegistered = false;
        timer = CLAP_INVALID_ID;
    }
#ifdef _WIN32
    if (windowsTimer != 0) {
        KillTimer(nullptr, windowsTimer);
        for (auto it = windowsTimers.begin(); it != windowsTimers.end(); ++it) {
            if (it->first == windowsTimer) {
                windowsTimers.erase(it);
                break;
            }
        }
        windowsTimer = 0;
    }
#endif
    panel->close();
    guiCreated = false;
}

bool GatePlugin::setParent(const clap_window* window) {
    if (!guiCreated || panel->isOpen() || window == nullptr || window->api == nullptr ||
        std::strcmp(window->api, kWindowApi) != 0) {
        return false;
    }
#ifdef _WIN32
    void* parent = window->win32;
#else
    void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->x11));
#endif
    if (parent == nullptr || !panel->open(parent)) {
        return false;
    }
    if (hostTimers != nullptr && hostTimers->register_timer != nullptr &&
        hostTimers->unregister_timer != nullptr) {
        timerRegistered = hostTimers->register_timer(host, kIdlePeriodMs, &timer);
    }
#ifdef _WIN32
    if (!timerRegistered) {
        windowsTimer = SetTimer(nullptr, 0, kIdlePeriodMs, windowsTimerTick);
        if (windowsTimer != 0) {
            windowsTimers.emplace_back(windowsTimer, this);
        }
    }
#endif
    const int fd = panel->eventFileDescriptor();
    if (fd >= 0 && hostFds != nullptr && hostFds->register_fd != nullptr &&
        hostFds->unregister_fd != nullptr && hostFds->register_fd(host, fd, CLAP_POSIX_FD_READ)) {
        watchedFd = fd;
    }
    return true;
}

// Drawn scales are taken as they are; any other factor gets the nearest drawn scale not below it (2x at
// most) and is answered false, as the host's factor was not the one applied.
bool GatePlugin::setGuiScale(double scale) {
    const PanelScale chosen = panelScaleFor(scale);
    if (chosen != panel->scale()) {
        panel->setScale(chosen);
        if (panel->isOpen()) {
            // A window made anew has a connection of its own to watch, and another size.
            const int fd = panel->eventFileDescriptor();
            if (watchedFd >= 0 && fd != watchedFd) {
                hostFds->unregister_fd(host, watchedFd);
                watchedFd = hostFds->register_fd(host, fd, CLAP_POSIX_FD_READ) ? fd : -1;
            }
            panelResized(panel->width(), panel->height());
        }
    }
    return panelScaleFactor(chosen) == scale;
}

void GatePlugin::panelResized(int width, int height) {
    if (hostGui != nullptr && hostGui->request_resize != nullptr) {
        hostGui->request_resize(host, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    }
}

bool GatePlugin::guiSize(std::uint32_t* width, std::uint32_t* height) const {
    if (width == nullptr || height == nullptr) {
        return false;
    }
    *width = static_cast<std::uint32_t>(panel->width());
    *height = static_cast<std::uint32_t>(panel->height());
    return true;
}

void GatePlugin::onTimer(clap_id id) {
    if (timerRegistered && id == timer && panel->isOpen()) {
        panel->idle();
    }
}

void GatePlugin::idlePanel() {
    if (panel->isOpen()) {
        panel->idle();
    }
}

void GatePlugin::onFd(int fd) {
    if (fd == watchedFd && panel->isOpen()) {
        panel->idle();
    }
}

} // namespace keyhold::clap
