#include "webview.hpp"

#include "webview2.hpp"
#include "win32.hpp"

#include <atomic>
#include <memory>
#include <utility>

namespace tovu {

struct HostWindow {
    enum class Phase { starting, ready, failed };

    HWND hwnd = nullptr;  // null once the window is destroyed
    bool active = false;  // as the last WM_ACTIVATE said
    bool focusPending = false;
    bool quietDestroy = false;
    Phase phase = Phase::starting;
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
    // After the frame had the focus for a click, a move or a resize.
    void refocus() {
        if (hwnd && active && !IsIconic(hwnd)) focusWebView();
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
    // Owned by the host, which destroys the window before it lets go of this.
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
    case WM_ACTIVATE: {
        // The low word alone tells activation: deactivating a minimised window sets the high word.
        w->active = LOWORD(wp) != WA_INACTIVE;
        // The default handling focuses the window itself, so the web view's turn comes after it.
        LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
        // Keys reach the page only once the web view holds the focus.
        if (w->active) w->focusWebView();
        else w->focusPending = false;
        return r;
    }
    case WM_NCLBUTTONDOWN: {
        SetFocus(hwnd);
        // On the caption or the frame this returns only once the move or size loop is over.
        LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
        w->refocus();
        return r;
    }
    case WM_EXITSIZEMOVE:
        w->refocus();
        return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_GETMINMAXINFO:
        if (w->minimum.x > 0 && w->minimum.y > 0) reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = w->minimum;
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        if (!w->quietDestroy) PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        w->hwnd = nullptr;
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int centred(int screen, int size) {
    int d = screen - size;
    return d >= 0 ? d / 2 : -((-d + 1) / 2);  // floor, also when the window is wider than the screen
}

void registerClass(HINSTANCE self, int iconResource) {
    // One shared handle serves as both the large and the small icon.
    auto icon = static_cast<HICON>(
        LoadImageW(self, MAKEINTRESOURCEW(iconResource), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = self;
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.lpszClassName = L"webview";
    RegisterClassExW(&wc);
}

// Centred on the whole primary screen, not on its work area.
HWND makeWindow(HINSTANCE self, const WindowOptions& o, HostWindow* state) {
    int width = static_cast<int>(o.width);
    int height = static_cast<int>(o.height);
    int x = centred(GetSystemMetrics(SM_CXSCREEN), width);
    int y = centred(GetSystemMetrics(SM_CYSCREEN), height);
    return CreateWindowExW(0, L"webview", o.title.c_str(), WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr, nullptr,
                           self, state);
}

// The controller's settings: developer mode off.
void disableDeveloperMode(wv2::ICoreWebView2* webView) {
    wv2::ICoreWebView2Settings* settings = nullptr;
    if (FAILED(webView->get_Settings(&settings)) || !settings) return;
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->Release();
}

void takeController(HostWindow& w, HRESULT result, wv2::ICoreWebView2Controller* controller) {
    // A controller for a window that is already gone has nothing to show in.
    if (!w.hwnd) return;
    if (FAILED(result) || !controller) {
        w.phase = HostWindow::Phase::failed;
        return;
    }
    // Held until the process ends: nothing of the web view is released one by one.
    controller->AddRef();
    w.controller = controller;
    if (SUCCEEDED(controller->get_CoreWebView2(&w.webView)) && w.webView) disableDeveloperMode(w.webView);
    w.fitToClient();
    if (std::exchange(w.focusPending, false)) controller->MoveFocus(wv2::moveFocusProgrammatic);
    w.phase = w.webView ? HostWindow::Phase::ready : HostWindow::Phase::failed;
}

void createController(const std::weak_ptr<HostWindow>& weak, HRESULT result, wv2::ICoreWebView2Environment* env) {
    auto w = weak.lock();
    if (!w || !w->hwnd) return;
    if (FAILED(result) || !env) {
        w->phase = HostWindow::Phase::failed;
        return;
    }
    auto* onController = completion<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    wv2::IID_ControllerCompletedHandler, wv2::ICoreWebView2Controller*>(
        [weak](HRESULT result, wv2::ICoreWebView2Controller* controller) {
            if (auto w = weak.lock()) takeController(*w, result, controller);
        });
    // The environment keeps its own reference to the handler for as long as it needs one.
    if (FAILED(env->CreateCoreWebView2Controller(w->hwnd, onController))) w->phase = HostWindow::Phase::failed;
    onController->Release();
}

}  // namespace

WebViewHost::WebViewHost(std::shared_ptr<HostWindow> window, std::wstring userDataFolder)
    : window_(std::move(window)), userDataFolder_(std::move(userDataFolder)) {}

std::unique_ptr<WebViewHost> WebViewHost::create(const WindowOptions& o) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    registerClass(self, o.iconResource);
    auto state = std::make_shared<HostWindow>();
    HWND hwnd = makeWindow(self, o, state.get());
    if (!hwnd) return nullptr;
    std::unique_ptr<WebViewHost> host(new WebViewHost(std::move(state), o.userDataFolder));
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    SetFocus(hwnd);
    return host;
}

WebViewHost::~WebViewHost() {
    if (HWND hwnd = window_->hwnd) {
        // A quit request left in the queue would end whatever runs next on this thread, even a dialog.
        window_->quietDestroy = true;
        DestroyWindow(hwnd);
    }
}

WebViewStart WebViewHost::startWebView(wv2::CreateEnvironmentFn createEnvironment) {
    if (!createEnvironment || !window_->hwnd) return WebViewStart::failed;

    std::weak_ptr<HostWindow> weak = window_;
    auto* onEnvironment = completion<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     wv2::IID_EnvironmentCompletedHandler, wv2::ICoreWebView2Environment*>(
        [weak](HRESULT result, wv2::ICoreWebView2Environment* env) { createController(weak, result, env); });
    // The loader keeps its own reference to the handler until the completion has come.
    HRESULT started = createEnvironment(nullptr, userDataFolder_.c_str(), nullptr, onEnvironment);
    onEnvironment->Release();
    if (FAILED(started)) return WebViewStart::failed;

    // The completions run on this thread, from its messages. Closing the window meanwhile posts the
    // quit request that ends the pump: the start is over, and so is Tovu.
    MSG msg;
    while (window_->phase == HostWindow::Phase::starting) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) return WebViewStart::closed;
        if (got < 0) return WebViewStart::failed;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return window_->phase == HostWindow::Phase::ready ? WebViewStart::ready : WebViewStart::failed;
}

void WebViewHost::setMinimumSize(unsigned width, unsigned height) {
    HWND hwnd = window_->hwnd;
    if (!hwnd) return;
    window_->minimum = {static_cast<LONG>(width), static_cast<LONG>(height)};
    SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) | WS_THICKFRAME | WS_MAXIMIZEBOX);
}

void WebViewHost::navigate(const std::string& url) {
    if (window_->hwnd && window_->webView) window_->webView->Navigate(widen(url).c_str());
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

}  // namespace tovu
