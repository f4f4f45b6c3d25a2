// Tovu's launcher: puts the page file on disk and shows it in a WebView2 window.
#include "instance.hpp"
#include "loader.hpp"
#include "paths.hpp"
#include "pagecopy.hpp"
#include "resources.hpp"
#include "runtime_windows.hpp"
#include "texts.hpp"
#include "webview.hpp"
#include "window_size.hpp"
#include "win32.hpp"

#include <windows.h>

namespace tovu {
namespace {

// The error exit of every fatal start-up problem: the error dialog "Tovu", then exit code 1.
[[noreturn]] void fail(std::string_view text) {
    MessageBoxW(nullptr, widen(text).c_str(), widen(appTitle).c_str(), MB_ICONERROR);
    ExitProcess(1);
}

void restrictDllSearch() {
    using SetDirs = BOOL(WINAPI*)(DWORD);
    if (auto set = procAs<SetDirs>(systemProc(L"kernel32.dll", "SetDefaultDllDirectories")))
        set(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Per-monitor v2 where Windows has it, so the window is drawn sharp at each monitor's own scale;
// else the older declarations. Whatever comes of it, Tovu runs on.
void declareDpiAware() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    using SetAwareness = HRESULT(WINAPI*)(int);
    using SetAware = BOOL(WINAPI*)();
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and PROCESS_PER_MONITOR_DPI_AWARE.
    const auto perMonitorV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
    constexpr int perMonitor = 2;
    declareDpiAwareness({
        [&]() -> std::optional<bool> {
            auto set = procAs<SetContext>(systemProc(L"user32.dll", "SetProcessDpiAwarenessContext"));
            if (!set) return std::nullopt;
            return set(perMonitorV2) != FALSE;
        },
        []() -> std::optional<std::int32_t> {
            auto set = procAs<SetAwareness>(systemProc(L"shcore.dll", "SetProcessDpiAwareness"));
            if (!set) return std::nullopt;
            return set(perMonitor);
        },
        []() -> std::optional<bool> {
            auto set = procAs<SetAware>(systemProc(L"user32.dll", "SetProcessDPIAware"));
            if (!set) return std::nullopt;
            return set() != FALSE;
        },
    });
}

std::string localAppData() {
    DWORD n = GetEnvironmentVariableW(L"LocalAppData", nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(L"LocalAppData", value.data(), n);
    value.resize(n);
    return narrow(value);
}

WindowSize computeWindowSize() {
    RECT r;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) return windowSize(nullptr);
    WorkArea area{r.left, r.top, r.right, r.bottom};
    return windowSize(&area);
}

}  // namespace
}  // namespace tovu

int wmain() {
    using namespace tovu;

    // COM before anything else: the web view's completions need a single-threaded apartment.
    ComApartment com;

    // Libraries loaded by name come from our own folder or System32 only.
    restrictDllSearch();
    // Sizes are physical pixels from here on.
    declareDpiAware();

    std::string cache = localAppData();
    if (cache.empty()) fail(localAppDataMissing);

    std::string appFolder = joinPath(cache, "Tovu");
    if (auto error = makeFolders(appFolder)) fail(*error);

    std::string pagePath = joinPath(appFolder, "Tovu.html");
    if (auto error = refreshPage(appFolder, pagePath, carried(TOVU_PAGE))) fail(*error);

    // The WebView2 entry points: the carried loader's own copy in the app folder, else one found by name.
    WebView2Entries loader = chooseLoader(appFolder);

    // One Tovu per user session, held until its window is gone. A start beside a running one still
    // leaves the page and loader it carries, then brings that one's window to the front, or finds
    // it still starting, and ends.
    auto first = claimFirstStart(appFolder);
    if (!first) return 0;

    // Without WebView2 the user may have chosen the browser, or nothing at all.
    RuntimeAnswer runtime = useWebView(pagePath, loader.version);
    if (runtime.error) fail(*runtime.error);
    if (!runtime.openWindow) return 0;

    WindowSize size = computeWindowSize();
    WindowOptions options;
    options.title = widen(appTitle);
    options.width = size.width;
    options.height = size.height;
    options.iconResource = TOVU_ICON;
    options.userDataFolder = widen(joinPath(appFolder, "Profil"));
    // The host owns its window from here on and destroys it, if still there, on every way out.
    // Each failure of the window or the web view names its step and code on a second line.
    auto made = WebViewHost::create(options);
    if (!made) fail(windowFailedBecause(made.error()));
    auto host = std::move(made.value());

    // Messages are pumped while the web view starts, so the user may close the window meanwhile:
    // a deliberate end. A failed start leaves the empty window behind the error dialog.
    auto started = host->startWebView(loader.createEnvironment);
    if (!started) fail(windowFailedBecause(started.error()));
    if (started.value() == WebViewStart::closed) return 0;

    // At the system DPI; the host scales it for the monitor the window is on.
    host->setMinimumSize(minimumWindowSize.width, minimumWindowSize.height);
    if (auto error = host->navigate(pageUrl(pagePath))) fail(windowFailedBecause(*error));
    // Ends when the window is closed, or when the web view failed for good after it had shown the
    // page and came not back.
    if (auto error = host->run()) fail(displayLostBecause(*error));
    return 0;
}
