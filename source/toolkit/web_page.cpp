#include "toolkit/web_page.h"

namespace keyhold::toolkit {
namespace {

WebPageOpener currentOpener = nullptr;

} // namespace

void openWebPage(const char* url) {
    (currentOpener != nullptr ? currentOpener : openWebPageWithPlatform)(url);
}

WebPageOpener setWebPageOpener(WebPageOpener opener) {
    const WebPageOpener previous = currentOpener != nullptr ? currentOpener : openWebPageWithPlatform;
    currentOpener = opener;
    return previous;
}

} // namespace keyhold::toolkit
