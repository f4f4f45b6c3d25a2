#include "loader.hpp"

#include "pemap.hpp"
#include "resources.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace tovu {

namespace {

constexpr std::array<const char*, 2> entryNames{"GetAvailableCoreWebView2BrowserVersionString",
                                                "CreateCoreWebView2EnvironmentWithOptions"};

// Decided once: the loader on disk (our folder, then System32) when it has both entry points,
// else the carried copy mapped from memory; an image that fails to map leaves the loader missing.
const pemap::Result<pemap::Entries>& entries() {
    static const pemap::Result<pemap::Entries> once = [] {
        auto bytes = carried(TOVU_LOADER);
        std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        return pemap::loadEntries(L"WebView2Loader", entryNames, image);
    }();
    return once;
}

}  // namespace

FARPROC webView2Entry(const char* name) {
    const auto& found = entries();
    if (!found) return nullptr;
    for (size_t i = 0; i < entryNames.size(); ++i)
        if (std::strcmp(entryNames[i], name) == 0) return reinterpret_cast<FARPROC>(found->procs[i]);
    return nullptr;
}

}  // namespace tovu
