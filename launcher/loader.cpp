#include "loader.hpp"

#include "pagecopy.hpp"
#include "paths.hpp"
#include "resources.hpp"

namespace tovu {

Result<HeldLibrary> loadCopy(const std::string& folder, const std::string& name, std::span<const std::byte> image) {
    if (auto e = makeFolders(folder)) return Failure{*e};
    std::string path = joinPath(folder, name);
    std::string writeFailed = operationError("write", path, "the copy could not be replaced");
    if (auto e = refreshCopy({folder, path, tempLoaderName, "tovu-*.tmp", writeFailed}, image)) return Failure{*e};

    // Read sharing only: while held, nobody can write, replace or delete what Windows is about to map.
    std::wstring pathW = widen(path);
    FileHandle file(CreateFileW(pathW.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return Failure{operationError("open", path, GetLastError())};
    if (!holdsBytes(file.get(), image)) return Failure{operationError("open", path, "changed after it was written")};

    // Its own dependencies come from its folder or System32, never from where Tovu.exe lies.
    HMODULE module = LoadLibraryExW(pathW.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return Failure{operationError("load", path, GetLastError())};
    return HeldLibrary{std::move(file), module};
}

WebView2Entries chooseLoader(const std::string& appFolder) {
    WebView2Entries entries;
    auto image = carried(TOVU_LOADER);
    HMODULE module = nullptr;
    if (image.empty()) {
        module = LoadLibraryExW(L"WebView2Loader", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    } else if (auto digest = sha256(image.data(), image.size())) {
        auto copy = loadCopy(loaderFolder(appFolder, digest.value()), "WebView2Loader.dll", image);
        if (copy) {
            module = copy.value().module;
            entries.copy = std::move(copy.value());
        }
    }
    if (!module) return entries;
    auto version = procAs<wv2::GetVersionFn>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString"));
    auto create = procAs<wv2::CreateEnvironmentFn>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions"));
    // A loader that lacks one of them is no loader.
    if (version && create) {
        entries.version = version;
        entries.createEnvironment = create;
    }
    return entries;
}

}  // namespace tovu
