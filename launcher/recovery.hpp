// What the web view host does when one of the web view's processes fails, and the line an error
// dialog adds to say which step failed with which code.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The kinds a ProcessFailed event reports, by their published values.
enum class ProcessKind : int {
    browserExited = 0,
    renderExited = 1,
    renderUnresponsive = 2,
    frameRenderExited = 3,
    utilityExited = 4,
    sandboxHelperExited = 5,
    gpuExited = 6,
    ppapiPluginExited = 7,
    ppapiBrokerExited = 8,
    unknownExited = 9,
};

enum class Recovery {
    none,     // the runtime recovers by itself, or this failure is already being recovered from
    reload,   // the page is shown again in the same web view
    rebuild,  // a new environment and controller on the same window
    giveUp,   // too many in a row: the error dialog, exit code 1
};

// What a failure of this kind needs, before anything is counted; the later enumerators are the
// graver answers.
Recovery needs(int kind);

// Decides per failure, over time in milliseconds from any steady clock. At most three recoveries
// within ten minutes: a web view that keeps failing is not brought back forever.
class RecoveryPolicy {
public:
    static constexpr int maxRecoveries = 3;
    static constexpr std::uint64_t window = 10 * 60 * 1000;
    // An unresponsive renderer is reported again every few seconds while it lasts; a report after
    // this long a quiet spell starts a new episode.
    static constexpr std::uint64_t episodeGap = 30 * 1000;

    Recovery onProcessFailed(int kind, std::uint64_t now);
    // The dialog's line for giving up on this kind.
    static std::string givenUp(int kind);

private:
    Recovery spend(Recovery recovery, std::uint64_t now);
    std::deque<std::uint64_t> recent_;  // when the recoveries of the last ten minutes were made
    std::optional<std::uint64_t> lastUnresponsive_;
};

// "CreateCoreWebView2Controller: 0x8007139F": the step's name and its result code.
std::string stepFailed(std::string_view step, std::uint32_t code);

}  // namespace tovu
