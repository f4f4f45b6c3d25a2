// The launcher's pure logic: no Windows headers, UTF-8 strings, tested natively.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// An error travels as its text; no text means success.
using Error = std::optional<std::string>;

struct WorkArea {
    long left, top, right, bottom;
};

struct WindowSize {
    unsigned width, height;
    bool operator==(const WindowSize&) const = default;
};

inline constexpr WindowSize defaultWindowSize{1160, 860};
inline constexpr WindowSize minimumWindowSize{380, 570};

// 97 % of the work area's width and 96 % of its height, capped; nullptr when the query failed.
WindowSize windowSize(const WorkArea* workArea);

// Windows path rules: backslashes, "." and ".." resolved, doubled and trailing separators gone.
std::string cleanPath(std::string_view path);
std::string joinPath(std::string_view base, std::string_view name);

// file:///C:/... with every byte outside the safe set percent-escaped.
std::string pageUrl(std::string_view nativePath);

// "op path: reason", the shape of every text that comes from the system.
std::string operationError(std::string_view op, std::string_view path, std::string_view reason);

std::string exitStatusText(std::uint32_t code);

// The installer's command line: the path, quoted when it holds a blank or a tab, then /install.
std::string installerCommandLine(std::string_view path);

std::string tempPageName(std::uint32_t n);
std::string installerFolderName(std::uint32_t n);

// The carried loader's copy: app folder\Loader\<first 16 hex digits of its SHA-256>, so that a running
// Tovu that holds its copy never blocks a newer one with other bytes.
std::string loaderFolder(std::string_view appFolder, const std::array<unsigned char, 32>& digest);
std::string tempLoaderName(std::uint32_t n);

// How many names a temporary file or folder may try before giving up.
inline constexpr int tempNameAttempts = 10000;

// The runtime check.
inline constexpr std::string_view questionTitle = "Tovu \xC2\xB7 WebView2";
inline constexpr unsigned runtimeQuestionFlags = 0x143;   // yes/no/cancel, information, second default
inline constexpr unsigned fallbackQuestionFlags = 0x24;   // yes/no, question
inline constexpr int answerYes = 6, answerNo = 7;
extern const std::string_view runtimeQuestionText;
std::string fallbackQuestionText(const Error& installError);

struct InstalledVersion {
    std::string version;
    Error error;
};

// What GetAvailableCoreWebView2BrowserVersionString's result means.
InstalledVersion versionFromResult(std::uint32_t result, std::optional<std::string> text);
bool runtimeAvailable(const InstalledVersion& v);

// The operations the runtime decision needs, injected so it can be tested anywhere.
struct RuntimeOps {
    std::function<InstalledVersion()> queryVersion;
    std::function<int(std::string_view text, unsigned flags)> prompt;
    std::function<Error()> installRuntime;
    std::function<void()> openLocalPage;
};

// True: open the window. False: end with exit code 0.
bool decideWebView(const RuntimeOps& ops);

}  // namespace tovu
