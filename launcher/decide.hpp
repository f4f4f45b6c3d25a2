// The runtime decision, written over injected operations so that it can be tested anywhere.
#pragma once

#include "error.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

inline constexpr unsigned runtimeQuestionFlags = 0x143;   // yes/no/cancel, information, second default
inline constexpr unsigned fallbackQuestionFlags = 0x24;   // yes/no, question
inline constexpr int answerYes = 6, answerNo = 7;

struct InstalledVersion {
    std::string version;
    Error error;
};

// What GetAvailableCoreWebView2BrowserVersionString's result means.
InstalledVersion versionFromResult(std::uint32_t result, std::optional<std::string> text);
bool runtimeAvailable(const InstalledVersion& v);

struct RuntimeOps {
    std::function<InstalledVersion()> queryVersion;
    std::function<int(std::string_view text, unsigned flags)> prompt;
    std::function<Error()> installRuntime;
    std::function<Error()> openLocalPage;
};

// Open the window, or end with exit code 0; an error ends in the error dialog instead.
struct RuntimeAnswer {
    bool openWindow = false;
    Error error;
    bool operator==(const RuntimeAnswer&) const = default;
};

RuntimeAnswer decideWebView(const RuntimeOps& ops);

}  // namespace tovu
