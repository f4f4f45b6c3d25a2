#include "loader.hpp"

namespace tovu {

FARPROC webView2Entry(const char* name) {
    // The executable's folder, then System32: never the current folder or the PATH.
    static HMODULE onDisk =
        LoadLibraryExW(L"WebView2Loader", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (onDisk) {
        if (FARPROC f = GetProcAddress(onDisk, name)) return f;
    }
    // Next in line: the carried copy of the loader, mapped from memory.
    return nullptr;
}

}  // namespace tovu
