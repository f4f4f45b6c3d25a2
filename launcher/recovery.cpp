#include "recovery.hpp"

#include "format.hpp"
#include "lifecycle.hpp"

namespace tovu {

Recovery needs(int kind) {
    switch (static_cast<ProcessKind>(kind)) {
    case ProcessKind::browserExited: return Recovery::rebuild;
    case ProcessKind::renderExited:
    case ProcessKind::frameRenderExited:
    case ProcessKind::renderUnresponsive: return Recovery::reload;
    default: return Recovery::none;
    }
}

std::string givenUp(int kind) {
    return "ProcessFailed: kind " + std::to_string(kind) + ", after " + std::to_string(Lifecycle::maxRecoveries) +
           " recoveries within 10 minutes";
}

std::string stepFailed(std::string_view step, std::uint32_t code) {
    return std::string(step) + ": 0x" + hex(code, 8, true);
}

}  // namespace tovu
