#include "decide.hpp"

#include "format.hpp"
#include "texts.hpp"

namespace tovu {

InstalledVersion versionFromResult(std::uint32_t result, std::optional<std::string> text) {
    if (result == 0) return {text.value_or(""), std::nullopt};
    // ERROR_FILE_NOT_FOUND in any facility: no runtime installed, which is not an error.
    if ((result & 0xFFFF) == 2) return {"", std::nullopt};
    return {"", "version query failed: 0x" + hex(result, 8)};
}

bool runtimeAvailable(const InstalledVersion& v) {
    return !v.error && !v.version.empty() && v.version != "0.0.0.0";
}

RuntimeAnswer decideWebView(const RuntimeOps& ops) {
    if (runtimeAvailable(ops.queryVersion())) return {true, std::nullopt};
    switch (ops.prompt(runtimeQuestionText, runtimeQuestionFlags)) {
    case answerNo:
        return {false, ops.openLocalPage()};
    case answerYes: {
        Error installError = ops.installRuntime();
        // A runtime that is there now opens the window, whatever the installer reported.
        if (runtimeAvailable(ops.queryVersion())) return {true, std::nullopt};
        if (ops.prompt(fallbackQuestionText(installError), fallbackQuestionFlags) == answerYes)
            return {false, ops.openLocalPage()};
        return {false, std::nullopt};
    }
    default:  // Abbrechen, the box closed, or no box at all
        return {false, std::nullopt};
    }
}

}  // namespace tovu
