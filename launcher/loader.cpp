#include "loader.hpp"

#include "pagecopy.hpp"
#include "resources.hpp"

#include <array>
#include <cstring>

namespace tovu {

std::optional<HeldLibrary> loadCopy(const std::string& folder, const std::string& name,
                                    std::span<const std::byte> image) {
    if (makeFolders(folder)) return std::nullopt;
    std::string path = joinPath(folder, name);
    if (refreshCopy({folder, path, tempLoaderName, "tovu-*.tmp", "write failed"}, image)) return std::nullopt;

    // Read sharing only: while held, nobody can write, replace or delete what Windows is about to map.
    std::wstring pathW = widen(path);
    FileHandle file(CreateFileW(pathW.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !holdsBytes(file.get(), image)) return std::nullopt;

    // Its own dependencies come from its folder or System32, never from where Tovu.exe lies.
    HMODULE module = LoadLibraryExW(pathW.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return std::nullopt;
    return HeldLibrary{std::move(file), module};
}

namespace {

constexpr std::array<const char*, 2> entryNames{"GetAvailableCoreWebView2BrowserVersionString",
                                                "CreateCoreWebView2EnvironmentWithOptions"};

struct Loader {
    std::optional<HeldLibrary> copy;  // kept held for the life of the process
    std::array<FARPROC, entryNames.size()> procs{};
};
Loader chosen;

HMODULE carriedCopy(const std::string& appFolder, std::span<const std::byte> image) {
    auto digest = sha256(image.data(), image.size());
    if (!digest) return nullptr;
    chosen.copy = loadCopy(loaderFolder(appFolder, *digest), "WebView2Loader.dll", image);
    return chosen.copy ? chosen.copy->module : nullptr;
}

}  // namespace

void chooseLoader(const std::string& appFolder) {
    auto image = carried(TOVU_LOADER);
    HMODULE module = image.empty()
        ? LoadLibraryExW(L"WebView2Loader", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)
        : carriedCopy(appFolder, image);
    if (!module) return;
    for (size_t i = 0; i < entryNames.size(); ++i) {
        chosen.procs[i] = GetProcAddress(module, entryNames[i]);
        // A loader that lacks one of them is no loader.
        if (!chosen.procs[i]) {
            chosen.procs = {};
            return;
        }
    }
}

FARPROC webView2Entry(const char* name) {
    for (size_t i = 0; i < entryNames.size(); ++i)
        if (std::strcmp(entryNames[i], name) == 0) return chosen.procs[i];
    return nullptr;
}

}  // namespace tovu
