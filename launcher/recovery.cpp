#include "recovery.hpp"

#include "format.hpp"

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

Recovery RecoveryPolicy::onProcessFailed(int kind, std::uint64_t now) {
    if (kind == static_cast<int>(ProcessKind::renderUnresponsive)) {
        bool sameEpisode = lastUnresponsive_ && now - *lastUnresponsive_ < episodeGap;
        lastUnresponsive_ = now;
        if (sameEpisode) return Recovery::none;
    }
    Recovery recovery = needs(kind);
    return recovery == Recovery::none ? recovery : spend(recovery, now);
}

Recovery RecoveryPolicy::spend(Recovery recovery, std::uint64_t now) {
    while (!recent_.empty() && now - recent_.front() >= window) recent_.pop_front();
    if (static_cast<int>(recent_.size()) >= maxRecoveries) return Recovery::giveUp;
    recent_.push_back(now);
    return recovery;
}

std::string RecoveryPolicy::givenUp(int kind) {
    return "ProcessFailed: kind " + std::to_string(kind) + ", after " + std::to_string(maxRecoveries) +
           " recoveries within 10 minutes";
}

std::string stepFailed(std::string_view step, std::uint32_t code) {
    return std::string(step) + ": 0x" + hex(code, 8, true);
}

}  // namespace tovu
