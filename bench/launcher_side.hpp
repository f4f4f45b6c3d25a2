// The launcher's page copy as the page copy benchmark calls it: a thin seam over launcher/ sources.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace tovu::bench {

// False while the launcher's page copy does not exist yet; `missing` then says what is absent.
bool available();
const char* missing();

// The launcher's test: the page file has the embedded page's length and bytes.
bool pageIsCurrent(const std::string& pagePath, std::span<const std::byte> page);
// The launcher's rewrite: temporary page file in the folder, write, close, replacing rename.
bool replacePage(const std::string& folder, const std::string& pagePath, std::span<const std::byte> page);

}  // namespace tovu::bench
