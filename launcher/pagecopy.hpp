// Keeps the page file equal to the carried page, replacing it only through one rename.
#pragma once

#include "core.hpp"

#include <cstddef>
#include <span>
#include <string>

namespace tovu {

// Equal length and equal bytes; an unreadable file is not current.
bool pageIsCurrent(const std::string& pagePath, std::span<const std::byte> page);

// Nothing when the page file is current afterwards, else the text for the error dialog.
Error refreshPage(const std::string& appFolder, const std::string& pagePath, std::span<const std::byte> page);

}  // namespace tovu
