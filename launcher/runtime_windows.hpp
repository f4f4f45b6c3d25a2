// The runtime check: is WebView2 there, and if not, install it or fall back to the browser.
#pragma once

#include "core.hpp"

#include <string>
#include <string_view>

namespace tovu {

// True: open the window. False: end now with exit code 0.
bool useWebView(const std::string& pagePath);

InstalledVersion installedVersion();
int prompt(std::string_view text, unsigned flags);
void openLocalPage(const std::string& pagePath);

}  // namespace tovu
