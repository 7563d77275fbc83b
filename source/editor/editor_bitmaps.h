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

// The BMP file numbered `id`; empty for a number that has none. [any thread]
std::span<const std::uint8_t> editorBitmapFile(int id);

// A new bitmap decoded from that file (0 x 0 when there is none), holding the caller's reference. [UI thread]
inline toolkit::CBitmap* loadEditorBitmap(int id) {
    return toolkit::CBitmap::create(editorBitmapFile(id));
}

} // namespace keyhold
