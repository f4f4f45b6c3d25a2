// The web view host: a top-level window around one WebView2 controller, and its message loop.
#pragma once

#include "error.hpp"
#include "webview2.hpp"

#include <windows.h>

#include <memory>
#include <string>

namespace tovu {

// The window is always a centred top-level window without a parent; the web view takes the focus
// whenever the window is activated, is hidden while the window is minimised, stays on the page,
// and behaves as an app rather than a browser tab (no developer tools, context menus, status bar,
// browser shortcuts, dropped files or new windows).
struct WindowOptions {
    std::wstring title;
    unsigned width = 0, height = 0;  // outer size; 0, as a work area of a pixel gives, stands for 640 by 480
    int iconResource = 1;
    std::wstring userDataFolder;
};

// How the start of the web view ended. `closed`: the user closed the window before it was ready.
// A failed start is the failure's text instead: the step that failed and its code.
enum class WebViewStart { ready, closed };

struct HostWindow;

class WebViewHost {
public:
    // Registers the window class, makes the window and shows it; the failed step when Windows
    // makes none.
    static Result<std::unique_ptr<WebViewHost>> create(const WindowOptions& options);
    // Destroys the window when it is still there, without asking the thread to quit.
    ~WebViewHost();
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    // Starts the web view in the window, pumping this thread's messages until it is ready, its
    // start fails, or the window is closed meanwhile; a start that fails as the session ends is
    // made again should the session go on. The same start is made again, on the same window,
    // once a crashed or hung web view's browser process has gone (lifecycle.hpp).
    Result<WebViewStart> startWebView(wv2::CreateEnvironmentFn createEnvironment);
    // The minimum outer size at the system DPI; it grows with the scale of the window's monitor.
    void setMinimumSize(unsigned width, unsigned height);
    // Navigates to the page, which is from then on the only place the web view may go; the failed
    // step when the web view refuses.
    Error navigate(const std::string& url);
    // The message loop, until the window has been closed (nothing), or until the web view failed
    // for good and could not be brought back (the failed step and its code; the web view is closed
    // by then). Closing the window or ending the session hides the window, closes the web view and
    // waits, up to two seconds, for its browser process to exit, so that what the page saved last
    // reaches the disk.
    Error run();

private:
    WebViewHost(std::shared_ptr<HostWindow> window, std::wstring userDataFolder);
    // Shared with the web view's completions, which may come after the window or the host is gone.
    std::shared_ptr<HostWindow> window_;
    std::wstring userDataFolder_;
};

}  // namespace tovu
