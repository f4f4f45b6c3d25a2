// Where the WebView2 loader's entry points come from.
#pragma once

#include "error.hpp"
#include "webview2.hpp"
#include "win32.hpp"

#include <windows.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace tovu {

// A library that Windows loaded from a copy of carried bytes, with that copy held open without
// write or delete sharing. The module is never freed: what it hands out lives until the end.
struct HeldLibrary {
    FileHandle file;
    HMODULE module = nullptr;
};

// Writes the image to folder\name by compare-then-replace, holds the copy, checks that it still
// holds the image, and has Windows load it by its full path while it is held. An error when the
// copy cannot be written, has changed, or Windows refuses to load it.
Result<HeldLibrary> loadCopy(const std::string& folder, const std::string& name, std::span<const std::byte> image);

// The loader's entry points, both null when there is no loader.
struct WebView2Entries {
    wv2::GetVersionFn version = nullptr;
    wv2::CreateEnvironmentFn createEnvironment = nullptr;
    std::optional<HeldLibrary> copy;  // the carried loader's copy, held for as long as this lives
};

// A build that carries the loader uses its copy under the app folder and nothing else; a build
// that carries none looks for "WebView2Loader" in our own folder, then System32.
WebView2Entries chooseLoader(const std::string& appFolder);

}  // namespace tovu
