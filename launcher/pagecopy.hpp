// Keeps a file on disk equal to bytes the executable carries, replacing it only through one rename.
#pragma once

#include "error.hpp"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovu {

// Where a copy lives and how its temporary file is named while it is replaced.
struct CopyPlace {
    std::string folder;                       // holds the copy and its temporary file
    std::string path;                         // the copy
    std::string (*tempName)(std::uint32_t);   // a temporary file's name for a random number
    std::string_view tempPattern;             // the same with "*" for the number
    std::string_view writeFailed;             // the text when writing, closing or renaming fails
};

// Equal length and equal bytes, read through the handle from its current position.
bool holdsBytes(HANDLE file, std::span<const std::byte> bytes);

// Equal length and equal bytes; an unreadable file is not current.
bool isCurrent(const std::string& path, std::span<const std::byte> bytes);

// Nothing when the copy holds the bytes afterwards, else the error text. An equal copy is left
// untouched; anything else is replaced through an exclusive temporary file and one replacing rename.
Error refreshCopy(const CopyPlace& place, std::span<const std::byte> bytes);

inline bool pageIsCurrent(const std::string& pagePath, std::span<const std::byte> page) {
    return isCurrent(pagePath, page);
}

// Nothing when the page file is current afterwards, else the text for the error dialog.
Error refreshPage(const std::string& appFolder, const std::string& pagePath, std::span<const std::byte> page);

}  // namespace tovu
