// The web view host: a top-level window around one WebView2 controller, and its message loop.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace tovu {

struct WindowOptions {
    std::wstring title;
    unsigned width = 0, height = 0;  // outer size; 0 stands for 640 by 480
    int iconResource = 1;
    bool centre = true;
    std::wstring userDataFolder;
    bool autoFocus = true;
    bool developerMode = false;
    HWND parent = nullptr;
};

struct HostWindow;

class WebViewHost {
public:
    // None when the web view cannot start; the window already shown then stays until the process ends.
    static std::unique_ptr<WebViewHost> create(const WindowOptions& options);
    ~WebViewHost();
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    void setMinimumSize(unsigned width, unsigned height);
    void navigate(const std::string& url);
    void run();
    void destroy();

private:
    explicit WebViewHost(HostWindow* window) : window_(window) {}
    HostWindow* window_;  // owned by its window: freed when the window is destroyed
    HWND hwnd_ = nullptr;
};

}  // namespace tovu
