// The editor's bitmaps as resources 128 to 136 of Keyhold.dll, read through the DLL's own module handle, as
// the editor inside the DLL reads them.
#include "host/plugin_instance.h"
#include "recording_host.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using keyhold::host::dispatch;
using keyhold::host::RecordingHost;

TEST(BitmapResources, TheDllCarriesAll24BitBitmapsAtTheirSizes) {
    HMODULE module = LoadLibraryA(KEYHOLD_PLUGIN_PATH);
    ASSERT_NE(module, nullptr) << GetLastError();
    const struct {
        int id;
        LONG width;
        LONG height;
    } bitmaps[] = {{128, 395, 239}, {129, 280, 19}, {130, 280, 19}, {131, 280, 19}, {132, 30, 18},
                   {133, 30, 19},   {134, 30, 19},  {135, 119, 70}, {136, 15, 30}};
    for (const auto& b : bitmaps) {
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(b.id), MAKEINTRESOURCEA(2)); // RT_BITMAP
        ASSERT_NE(found, nullptr) << b.id;
        const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
        ASSERT_NE(data, nullptr) << b.id;
        BITMAPINFOHEADER info;
        ASSERT_GE(SizeofResource(module, found), sizeof info);
        std::memcpy(&info, data, sizeof info);
        EXPECT_EQ(info.biWidth, b.width) << b.id;
        EXPECT_EQ(std::abs(info.biHeight), b.height) << b.id;
        EXPECT_EQ(info.biBitCount, 24) << b.id;
        EXPECT_EQ(info.biCompression, static_cast<DWORD>(BI_RGB)) << b.id;
        const DWORD stride = (static_cast<DWORD>(b.width) * 3 + 3) & ~3u;
        EXPECT_GE(SizeofResource(module, found), info.biSize + stride * static_cast<DWORD>(b.height)) << b.id;
    }
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(137), MAKEINTRESOURCEA(2)), nullptr);
    FreeLibrary(module);
}

// This program carries no resources, so the window's size can only come from the bitmap the DLL found
// through the handle its DllMain stored.
TEST(BitmapResources, TheEditorInsideTheDllSizesItsWindowFromThem) {
    ASSERT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(128), MAKEINTRESOURCEA(2)), nullptr);
    RecordingHost host;
    keyhold::host::Vst2Instance plugin(KEYHOLD_PLUGIN_PATH, RecordingHost::callback());
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    AEffect* effect = plugin.effect();
    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(effect, effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->bottom, 239);
    EXPECT_EQ(rect->right, 395);
}

} // namespace
