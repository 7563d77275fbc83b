// The build without a way to start a browser.
#include "toolkit/web_page.h"

namespace keyhold::toolkit {

void openWebPageWithPlatform(const char*) {}

} // namespace keyhold::toolkit
