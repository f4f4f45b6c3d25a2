#include "webview.hpp"

#include "loader.hpp"
#include "webview2.hpp"
#include "win32.hpp"

#include <atomic>
#include <memory>
#include <utility>

namespace tovu {

struct HostWindow {
    HWND hwnd = nullptr;
    bool autoFocus = true;
    bool focusPending = false;
    POINT minimum{0, 0};
    wv2::ICoreWebView2Controller* controller = nullptr;
    wv2::ICoreWebView2* webView = nullptr;

    void fitToClient() {
        if (!controller) return;
        RECT r;
        GetClientRect(hwnd, &r);
        controller->put_Bounds(r);
    }
    void focusWebView() {
        if (controller) controller->MoveFocus(wv2::moveFocusProgrammatic);
        else focusPending = true;
    }
};

namespace {

// A COM completion handler around a callable. Never lets anything escape Invoke.
template <class Interface, const GUID& iid, class Arg, class F>
class Completion final : public Interface {
public:
    explicit Completion(F f) : f_(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, iid) || IsEqualIID(riid, IID_IUnknown)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Arg arg) noexcept override {
        f_(result, arg);
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
    F f_;
};

template <class Interface, const GUID& iid, class Arg, class F>
Interface* completion(F f) {
    return new Completion<Interface, iid, Arg, F>(std::move(f));
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* w = static_cast<HostWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        w->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    }
    auto* w = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!w) return DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_SIZE:
        w->fitToClient();
        return 0;
    case WM_MOVE:
    case WM_MOVING:
        if (w->controller) w->controller->NotifyParentWindowPositionChanged();
        return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_ACTIVATE:
        // Keys reach the page only once the web view holds the focus.
        if (wp != 0 && w->autoFocus) w->focusWebView();
        return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_NCLBUTTONDOWN:
        SetFocus(hwnd);
        return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_GETMINMAXINFO:
        if (w->minimum.x > 0 && w->minimum.y > 0) reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = w->minimum;
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete w;
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int centred(int screen, int size) {
    int d = screen - size;
    return d >= 0 ? d / 2 : -((-d + 1) / 2);  // floor, also when the window is wider than the screen
}

// Pumps this thread's messages until done; a quit request met on the way is kept for the main loop.
void pumpUntil(const bool& done) {
    MSG msg;
    while (!done) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (got < 0) return;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

std::unique_ptr<WebViewHost> WebViewHost::create(const WindowOptions& o) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    // One shared handle serves as both the large and the small icon.
    auto icon = static_cast<HICON>(
        LoadImageW(self, MAKEINTRESOURCEW(o.iconResource), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = self;
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.lpszClassName = L"webview";
    RegisterClassExW(&wc);

    int width = o.width ? static_cast<int>(o.width) : 640;
    int height = o.height ? static_cast<int>(o.height) : 480;
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (o.centre) {
        x = centred(GetSystemMetrics(SM_CXSCREEN), width);
        y = centred(GetSystemMetrics(SM_CYSCREEN), height);
    }
    auto* w = new HostWindow;
    w->autoFocus = o.autoFocus;
    HWND hwnd = CreateWindowExW(0, L"webview", o.title.c_str(), WS_OVERLAPPEDWINDOW, x, y, width, height, o.parent,
                                nullptr, self, w);
    if (!hwnd) {
        delete w;
        return nullptr;
    }
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    SetFocus(hwnd);

    std::unique_ptr<WebViewHost> host(new WebViewHost(w));
    host->hwnd_ = hwnd;

    auto createEnvironment = procAs<wv2::CreateEnvironmentFn>(
        webView2Entry("CreateCoreWebView2EnvironmentWithOptions"));
    if (!createEnvironment) return nullptr;

    // Shared with the handlers, which may outlive this call if a completion comes late.
    struct Startup { bool done = false, ok = false; };
    auto state = std::make_shared<Startup>();
    bool devTools = o.developerMode;
    auto onController = completion<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   wv2::IID_ControllerCompletedHandler, wv2::ICoreWebView2Controller*>(
        [state, w, devTools](HRESULT result, wv2::ICoreWebView2Controller* controller) {
            state->done = true;
            if (FAILED(result) || !controller) return;
            // Held until the process ends: nothing of the web view is released one by one.
            controller->AddRef();
            w->controller = controller;
            if (SUCCEEDED(controller->get_CoreWebView2(&w->webView)) && w->webView) {
                wv2::ICoreWebView2Settings* settings = nullptr;
                if (SUCCEEDED(w->webView->get_Settings(&settings)) && settings) {
                    settings->put_AreDefaultContextMenusEnabled(devTools);
                    settings->put_AreDevToolsEnabled(devTools);
                    settings->Release();
                }
            }
            w->fitToClient();
            if (std::exchange(w->focusPending, false)) controller->MoveFocus(wv2::moveFocusProgrammatic);
            state->ok = w->webView != nullptr;
        });
    auto onEnvironment = completion<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    wv2::IID_EnvironmentCompletedHandler, wv2::ICoreWebView2Environment*>(
        [state, hwnd, onController](HRESULT result, wv2::ICoreWebView2Environment* env) {
            if (FAILED(result) || !env || FAILED(env->CreateCoreWebView2Controller(hwnd, onController)))
                state->done = true;
        });

    HRESULT started = createEnvironment(nullptr, o.userDataFolder.c_str(), nullptr, onEnvironment);
    if (SUCCEEDED(started)) pumpUntil(state->done);
    // The loader holds its own references; ours go only when no completion can still come.
    if (state->done || FAILED(started)) {
        onEnvironment->Release();
        onController->Release();
    }
    if (FAILED(started) || !state->ok) return nullptr;
    return host;
}

WebViewHost::~WebViewHost() = default;

void WebViewHost::setMinimumSize(unsigned width, unsigned height) {
    if (!IsWindow(hwnd_)) return;
    window_->minimum = {static_cast<LONG>(width), static_cast<LONG>(height)};
    SetWindowLongPtrW(hwnd_, GWL_STYLE, GetWindowLongPtrW(hwnd_, GWL_STYLE) | WS_THICKFRAME | WS_MAXIMIZEBOX);
}

void WebViewHost::navigate(const std::string& url) {
    if (IsWindow(hwnd_) && window_->webView) window_->webView->Navigate(widen(url).c_str());
}

void WebViewHost::run() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        HWND root = GetAncestor(msg.hwnd, GA_ROOT);
        if (root && IsDialogMessageW(root, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void WebViewHost::destroy() { PostMessageW(hwnd_, WM_CLOSE, 0, 0); }

}  // namespace tovu
