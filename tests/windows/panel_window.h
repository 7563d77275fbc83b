// One format's host of the panel in a real Win32 child window, as the Windows window suite drives it: an
// instance of the plug-in, its panel embedded in a host window, idled as the format's hosts idle it, with
// the edits the host was told of in one set of words. Each format's host is written beside its other test
// hosts and adds itself to the table the suite runs over.
#pragma once

#include <windows.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace keyhold::wintest {

class PanelWindowHost {
public:
    virtual ~PanelWindowHost() = default;
    // Loads the plug-in and makes an instance.
    virtual void load() = 0;
    // The host's automation while no panel is open.
    virtual void setParameters(const double (&values)[3]) = 0;
    // Embeds the panel in `parent` and idles once; the panel's window is then the parent's child.
    virtual void open(HWND parent) = 0;
    // What a host's main loop does between user actions.
    virtual void idle() = 0;
    // Takes the panel down.
    virtual void close() = 0;
    // The parameter's value as the host reads it.
    virtual double parameter(int index) = 0;
    // The gestures and values the host was told of since the panel was opened, as "begin-edit P",
    // "automate P V" and "end-edit P".
    virtual std::vector<std::string> edits() = 0;
    // The host's idle calls asked for by the panel, where the format has such a call; -1 where not.
    virtual int idleRequests() { return -1; }
    // The format's own checks around each of many open/close cycles, and after them.
    virtual void expectOpen(int /*cycle*/) {}
    virtual void expectClosed(int /*cycle*/) {}
    virtual void expectCycled(int /*cycles*/) {}
    // Makes the instance again for a host that offers the panel no timers (a format whose hosts may or may
    // not).
    virtual void loadWithoutHostTimers() {}
};

struct PanelWindowFormat {
    const char* name;
    std::unique_ptr<PanelWindowHost> (*make)();
    bool hostTimersOptional; // a host may offer the panel timers or not
};
// Every format's host built into the program, in the order of their names; a host's file adds its own
// with a static PanelWindowEntry.
inline std::vector<PanelWindowFormat>& panelWindowFormats() {
    static std::vector<PanelWindowFormat> formats;
    return formats;
}
struct PanelWindowEntry {
    explicit PanelWindowEntry(const PanelWindowFormat& format) {
        auto& formats = panelWindowFormats();
        auto at = formats.begin();
        while (at != formats.end() && std::string(at->name) < format.name) {
            ++at;
        }
        formats.insert(at, format);
    }
};
inline void PrintTo(const PanelWindowFormat& format, std::ostream* out) {
    *out << format.name;
}

} // namespace keyhold::wintest
