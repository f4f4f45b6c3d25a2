// Where the WebView2 loader's entry points come from.
#pragma once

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
// holds the image, and has Windows load it by its full path while it is held. Nothing when the
// copy cannot be written, has changed, or Windows refuses to load it.
std::optional<HeldLibrary> loadCopy(const std::string& folder, const std::string& name,
                                    std::span<const std::byte> image);

// Made once, before the first entry point is asked for: a build that carries the loader uses
// its copy under the app folder and nothing else; a build that carries none looks for
// "WebView2Loader" in our own folder, then System32.
void chooseLoader(const std::string& appFolder);

// The entry point from WebView2Loader.dll, or nullptr when the loader is missing.
FARPROC webView2Entry(const char* name);

}  // namespace tovu
