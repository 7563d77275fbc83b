// The library's load notification on Windows: remembers the module handle, through which the editor finds
// its bitmaps. [loader thread]
#include "toolkit/module_handle.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    keyhold::toolkit::setModuleHandle(instance);
    return TRUE;
}
