// The panel as a user sees it, whatever format carries it: for the gate light a host of the format plays
// notes through the format's audio entry point, ticks the panel as the format's host would, and shows what
// its window shows, the cases the same for every format; and the pictures a window at a scale must show.
#pragma once

#include "editor/editor_bitmaps.h"

#include <cstdint>
#include <iosfwd>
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
