// Windows paths and the page URL, as plain UTF-8 text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovu {

// Windows path rules: backslashes, "." and ".." resolved, doubled and trailing separators gone.
std::string cleanPath(std::string_view path);
std::string joinPath(std::string_view base, std::string_view name);
// A volume ("C:" or "\\host\share") followed by a root: nothing depends on the current folder.
bool isAbsolutePath(std::string_view path);

// file:///C:/... with every byte outside the safe set percent-escaped.
std::string pageUrl(std::string_view nativePath);

std::string tempPageName(std::uint32_t n);
std::string installerFolderName(std::uint32_t n);

// The carried loader's copy: app folder\Loader\<first 16 hex digits of its SHA-256>, so that a running
// Tovu that holds its copy never blocks a newer one with other bytes.
std::string loaderFolder(std::string_view appFolder, const std::array<unsigned char, 32>& digest);
std::string tempLoaderName(std::uint32_t n);

// How many names a temporary file or folder may try before giving up.
inline constexpr int tempNameAttempts = 10000;

}  // namespace tovu
