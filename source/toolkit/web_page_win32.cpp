// The web page through the shell's association for the address, in the user's default browser.
#include "toolkit/web_page.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

namespace keyhold::toolkit {

void openWebPageWithPlatform(const char* url) {
    // No owner window, no parameters, no working directory; the result is not examined.
    ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace keyhold::toolkit
