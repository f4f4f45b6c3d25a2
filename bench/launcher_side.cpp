// The seam over the launcher's own page copy (launcher/pagecopy.cpp), compiled into the benchmark as it stands.
#include "launcher_side.hpp"

#include "pagecopy.hpp"

namespace tovu::bench {

bool available() { return true; }
const char* missing() { return ""; }

bool pageIsCurrent(const std::string& pagePath, std::span<const std::byte> page) {
    return tovu::pageIsCurrent(pagePath, page);
}

// refreshPage checks first; the benchmark hands it a page file of another length, so the check ends at the size.
bool replacePage(const std::string& folder, const std::string& pagePath, std::span<const std::byte> page) {
    return !tovu::refreshPage(folder, pagePath, page);
}

}  // namespace tovu::bench
