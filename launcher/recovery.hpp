// What the web view host does when one of the web view's processes fails, and the line an error
// dialog adds to say which step failed with which code.
#pragma once

#include <cstdint>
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
};

// What a failure of this kind needs, before anything is counted.
Recovery needs(int kind);

// The dialog's line for giving up on a failure of this kind, when the budget is spent.
std::string givenUp(int kind);

// "CreateCoreWebView2Controller: 0x8007139F": the step's name and its result code.
std::string stepFailed(std::string_view step, std::uint32_t code);

}  // namespace tovu
