// Stands in for launcher_side.cpp while the launcher has no page copy to measure.
#include "launcher_side.hpp"

namespace tovu::bench {

bool available() { return false; }
const char* missing() { return "n/a (not built yet: the launcher's page copy)"; }
bool pageIsCurrent(const std::string&, std::span<const std::byte>) { return false; }
bool replacePage(const std::string&, const std::string&, std::span<const std::byte>) { return false; }

}  // namespace tovu::bench
