// The library's load notification on Windows: remembers the module handle, through which the editor finds
// its bitmaps and registers its window class. [loader thread]
#include "plugin/process_state.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    keyhold::hInstance = instance;
    return TRUE;
}
