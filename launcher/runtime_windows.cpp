#include "runtime_windows.hpp"

#include "fail.hpp"
#include "loader.hpp"
#include "webview2.hpp"
#include "win32.hpp"

#include <objbase.h>
#include <shellapi.h>

namespace tovu {

InstalledVersion installedVersion() {
    auto query = procAs<wv2::GetVersionFn>(webView2Entry("GetAvailableCoreWebView2BrowserVersionString"));
    if (!query) return {"", "WebView2Loader.dll not found"};
    LPWSTR version = nullptr;
    HRESULT hr = query(nullptr, &version);
    std::optional<std::string> text;
    if (version) {
        text = narrow(version);
        CoTaskMemFree(version);
    }
    return versionFromResult(static_cast<std::uint32_t>(hr), std::move(text));
}

int prompt(std::string_view text, unsigned flags) {
    return MessageBoxW(nullptr, widen(text).c_str(), widen(questionTitle).c_str(), flags);
}

void openLocalPage(const std::string& pagePath) {
    std::wstring path = widen(pagePath);
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) fail("Bitte öffne diese Datei in deinem Browser.\n" + pagePath);
}

bool useWebView(const std::string& pagePath) {
    RuntimeOps ops{
        installedVersion,
        prompt,
        [] { return Error{}; },
        [&] { openLocalPage(pagePath); },
    };
    return decideWebView(ops);
}

}  // namespace tovu
