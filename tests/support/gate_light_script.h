// The panel as a user sees it, whatever format carries it: for the gate light a host of the format plays
// notes through the format's audio entry point, ticks the panel as the format's host would, and shows what
// its window shows, the cases the same for every format; and the pictures a window at a scale must show.
// Each format's host (a ChildWindowHost, written beside that format's other test hosts) adds itself to the
// table the suite runs over.
#pragma once

#include "editor/editor_bitmaps.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

namespace keyhold::testing {

struct NoteMessage {
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
    std::int32_t offset;
};

class GateLightHost {
public:
    virtual ~GateLightHost() = default;
    // One block of 512 frames with these messages, through the format's audio entry point.
    virtual void processBlock(const std::vector<NoteMessage>& notes) = 0;
    // The panel's tick as the format's host gives it (its idle call or its timer).
    virtual void tick() = 0;
    // The window's pixels as 0x00RRGGBB, rows from the top, 395 wide; empty when they cannot be read.
    virtual std::vector<std::uint32_t> panelPixels() = 0;
};

class PanelParent;

struct PanelSize {
    int width;
    int height;
    bool operator==(const PanelSize&) const = default;
};

// One format's host of the panel in a real child window (X11 on Xvfb, or Win32): one instance of the
// plug-in, its panel embedded in the host's window. What is left open goes with the host.
class ChildWindowHost : public GateLightHost {
public:
    // Makes an instance active at 44100 Hz for blocks of 512 frames and embeds its panel in `parent`.
    virtual void open(PanelParent& parent) = 0;
    // Takes the panel down.
    virtual void close() = 0;

    // For a format that passes the host's scale to the panel: makes an instance whose panel is given the
    // scale `factor` (0: none is given) and then embedded in `parent`, with the format's own checks of the
    // calls on the way.
    virtual void openScaled(PanelParent&, double /*factor*/) {}
    // The size the panel asks its host for now.
    virtual PanelSize size() { return {}; }
    // Gives the embedded panel `factor`, as a host does when its window moves to another screen; false for
    // a format that has no such call. The format checks that the host is asked for `expected`.
    virtual bool rescale(double /*factor*/, PanelSize /*expected*/) { return false; }
};

struct ChildWindowFormat {
    const char* name;
    std::unique_ptr<ChildWindowHost> (*make)();
    bool scales; // passes the host's scale to the panel
};
// Every format's host built into the program, in the order of their names; a host's file adds its own
// with a static ChildWindowEntry.
const std::vector<ChildWindowFormat>& childWindowFormats();
struct ChildWindowEntry {
    explicit ChildWindowEntry(const ChildWindowFormat& format);
};
void PrintTo(const ChildWindowFormat& format, std::ostream* out);

enum class Light { dark, lit, neither };
std::ostream& operator<<(std::ostream& out, Light light);

// Which of the light's two images the panel's pixels show where the light sits.
Light shownLight(const std::vector<std::uint32_t>& pixels);

// Plays the cases on `host`: no notes and no light; a note lights it at the next tick and it stays lit
// while held; released, it stays lit for the flash and goes dark after; a note that starts and ends inside
// one block still flashes. Reports through GoogleTest.
void expectGateLightFollowsTheNotes(GateLightHost& host);

// The panel at `scale` with the parameters' initial values and a dark light, drawn off screen: what a
// freshly opened window at that scale shows. 0x00RRGGBB, rows from the top.
std::vector<std::uint32_t> initialPanelPixels(PanelScale scale);

// How many pixels differ, or -1 when the sizes do (a picture that could not be read is empty).
long differingPixels(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);

} // namespace keyhold::testing
