// Opening a web page in the user's default browser. The opener can be replaced, so tests can see the calls.
#pragma once

namespace keyhold::toolkit {

using WebPageOpener = void (*)(const char* url);

// Opens `url` with the current opener; the result is not reported. [UI thread]
void openWebPage(const char* url);

// Installs `opener` (null restores the platform's own) and answers the one it replaces. [UI thread]
WebPageOpener setWebPageOpener(WebPageOpener opener);

// The platform's way of opening a page; does nothing where the build has none.
void openWebPageWithPlatform(const char* url);

} // namespace keyhold::toolkit
