// The editor's bitmaps, carried inside the library under the numbers of resources/keyhold.rc.
#pragma once

#include "toolkit/bitmap.h"

#include <cstdint>
#include <span>

namespace keyhold {

enum EditorBitmapId : int {
    kBackgroundBitmap = 128,
    kSlopeTrackBitmap = 129,
    kVelocityInfluenceTrackBitmap = 130,
    kFloorTrackBitmap = 131,
    kSlopeHandleBitmap = 132,
    kVelocityInfluenceHandleBitmap = 133,
    kFloorHandleBitmap = 134,
    kWebLinkBitmap = 135,
    kGateLightBitmap = 136,
};

// The scales the panel is drawn at, in the order of their bitmaps: the 1x panel's bitmap `id` is
// id + kScaledBitmapStep x scale at the others.
enum class PanelScale : int { x1 = 0, x1_5 = 1, x2 = 2 };
constexpr int kNumPanelScales = 3;
constexpr int kScaledBitmapStep = 100;

// The BMP file numbered `id`; empty for a number that has none. [any thread]
std::span<const std::uint8_t> editorBitmapFile(int id);

// A new bitmap decoded from the file of bitmap `id` at `scale` (0 x 0 when there is none), holding the
// caller's reference. [UI thread]
inline toolkit::CBitmap* loadEditorBitmap(int id, PanelScale scale = PanelScale::x1) {
    return toolkit::CBitmap::create(editorBitmapFile(id + kScaledBitmapStep * static_cast<int>(scale)));
}

} // namespace keyhold
