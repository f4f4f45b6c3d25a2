// Where the WebView2 loader's entry points come from.
#pragma once

#include <windows.h>

namespace tovu {

// The entry point from WebView2Loader.dll, or nullptr when the loader is missing.
FARPROC webView2Entry(const char* name);

}  // namespace tovu
