#include "webview.hpp"

#include "comref.hpp"
#include "navigation.hpp"
#include "recovery.hpp"
#include "webview2.hpp"
#include "win32.hpp"
#include "window_size.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace tovu {

namespace {

// Posted when the browser process has exited: the new web view is made out of the event's own
// call, since its start pumps messages and would never complete inside it.
constexpr UINT msgRebuild = WM_APP + 1;
// How long closing waits for the browser process to exit, having closed the web view.
constexpr ULONGLONG browserExitWait = 2000;

}  // namespace

struct HostWindow : std::enable_shared_from_this<HostWindow> {
    enum class Phase { starting, ready, failed };

    HWND hwnd = nullptr;  // null once the window is destroyed
    bool active = false;  // as the last WM_ACTIVATE said
    bool focusPending = false;
    bool quietDestroy = false;
    bool shown = true;    // what the controller was last told; a new one starts visible
    Phase phase = Phase::starting;
    WindowSize minimum{0, 0};  // at the system DPI
    unsigned dpi = 96, systemDpi = 96;
    NavigationGate navigations;

    // What a start needs, kept for the starts after a browser process exit.
    wv2::CreateEnvironmentFn createEnvironment = nullptr;
    std::wstring userDataFolder;
    std::wstring page;  // empty until the page has been asked for
    RecoveryPolicy recovery;
    // Counts the web views made; events of an earlier one are ignored.
    unsigned generation = 0;
    bool recovering = false;      // a rebuild is under way: its failure ends Tovu
    bool closing = false;
    bool exitEvent = false;       // the environment reports its browser process's exit
    bool browserExited = false;   // and it has
    ULONGLONG closeDeadline = 0;  // while a close waits for that
    // Windows asked whether the session may end and has not said that it goes on: the runtime's
    // processes end with the session and no new ones start (0x80070270), so what a failure
    // meanwhile needs waits for the session to go on.
    bool sessionEnding = false;
    Recovery held = Recovery::none;
    std::string failure;          // the failed step and its code, once a start or recovery failed

    // Released in reverse order of set-up.
    ComRef<wv2::ICoreWebView2Environment> environment;
    ComRef<wv2::ICoreWebView2Controller> controller;
    ComRef<wv2::ICoreWebView2> webView;
    ComRef<wv2::ICoreWebView2_19> memoryTarget;  // null where the runtime is older

    // A minimised window has no client area; the bounds come again with the restore.
    void fitToClient() {
        if (!controller || IsIconic(hwnd)) return;
        RECT r;
        GetClientRect(hwnd, &r);
        controller->put_Bounds(r);
    }
    // The web view is a child window and never learns that its window was minimised: hidden, it
    // stops painting and gives back memory, while its scripts and its sound go on.
    void show(bool visible) {
        if (!controller || shown == visible) return;
        shown = visible;
        controller->put_IsVisible(visible);
        if (memoryTarget)
            memoryTarget->put_MemoryUsageTargetLevel(visible ? wv2::memoryUsageNormal : wv2::memoryUsageLow);
    }
    void focusWebView() {
        if (controller) controller->MoveFocus(wv2::moveFocusProgrammatic);
        else focusPending = true;
    }
    // After the frame had the focus for a click, a move or a resize.
    void refocus() {
        if (hwnd && active && !IsIconic(hwnd)) focusWebView();
    }

    void releaseWebView() {
        memoryTarget.reset();
        webView.reset();
        controller.reset();
        environment.reset();
    }
    // A start that fails while Tovu runs ends the message loop, and Tovu with the error dialog;
    // one that fails as the session ends is tried again should the session go on.
    void startFailed(std::string step) {
        phase = Phase::failed;
        if (recovering && sessionEnding) return hold(Recovery::rebuild);
        failure = std::move(step);
        if (recovering) PostQuitMessage(0);
    }
    void hold(Recovery recovery) {
        if (recovery > held) held = recovery;
    }
    void giveUp(std::string step) {
        failure = std::move(step);
        PostQuitMessage(0);
    }

    Error beginStart();
    void rebuild();
    void processFailed(int kind);
    void sessionGoesOn();
    void closeWebView();
};

namespace {

// The IUnknown part of our own COM objects, which live as long as their last reference.
template <class Self, class Interface, const GUID& iid>
class ComObject : public Interface {
public:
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
        if (n == 0) delete static_cast<Self*>(this);
        return n;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// A completion handler around a callable. Never lets anything escape Invoke.
template <class Interface, const GUID& iid, class Arg, class F>
class Completion final : public ComObject<Completion<Interface, iid, Arg, F>, Interface, iid> {
public:
    explicit Completion(F f) : f_(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Arg arg) noexcept override {
        f_(result, arg);
        return S_OK;
    }

private:
    F f_;
};

template <class Interface, const GUID& iid, class Arg, class F>
ComRef<Interface> completion(F f) {
    return ComRef<Interface>(new Completion<Interface, iid, Arg, F>(std::move(f)));
}

// An event handler around a callable that gets the event's arguments.
template <class Interface, const GUID& iid, class Sender, class Args, class F>
class EventHandler final : public ComObject<EventHandler<Interface, iid, Sender, Args, F>, Interface, iid> {
public:
    explicit EventHandler(F f) : f_(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Sender*, Args* args) noexcept override {
        if (args) f_(args);
        return S_OK;
    }

private:
    F f_;
};

template <class Interface, const GUID& iid, class Args, class Sender = wv2::ICoreWebView2, class F>
ComRef<Interface> eventHandler(F f) {
    return ComRef<Interface>(new EventHandler<Interface, iid, Sender, Args, F>(std::move(f)));
}

// Hands a newer interface of a web view object to `use` where the runtime offers it, then lets it go.
template <class Newer, class Older, class F>
void whereOffered(const ComRef<Older>& object, const GUID& iid, F use) {
    if (auto newer = object.template query<Newer>(iid)) use(newer.get());
}

// The page's own background (its --paper), so the window is never white before the page paints.
constexpr wv2::Color paper{0xff, 0xfc, 0xf7, 0xea};

unsigned systemDpi() {
    using ForSystem = UINT(WINAPI*)();
    if (auto get = procAs<ForSystem>(systemProc(L"user32.dll", "GetDpiForSystem"))) return get();
    using DeviceCaps = int(WINAPI*)(HDC, int);
    auto caps = procAs<DeviceCaps>(systemProc(L"gdi32.dll", "GetDeviceCaps"));
    HDC screen = GetDC(nullptr);
    int dpi = caps && screen ? caps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : 96;
}

unsigned windowDpi(HWND hwnd, unsigned systemDpi) {
    using ForWindow = UINT(WINAPI*)(HWND);
    static auto get = procAs<ForWindow>(systemProc(L"user32.dll", "GetDpiForWindow"));
    UINT dpi = get ? get(hwnd) : 0;
    return dpi ? dpi : systemDpi;
}

std::uint32_t code(HRESULT hr) { return static_cast<std::uint32_t>(hr); }
// A call that answered success but handed out nothing.
HRESULT orNothing(HRESULT hr) { return FAILED(hr) ? hr : E_POINTER; }

// Pumps this thread's messages until `done` holds or the tick count reaches `end`. A quit request
// met on the way is kept for the loop it belongs to.
void pumpUntil(const bool& done, ULONGLONG end) {
    std::optional<int> quit;
    MSG msg;
    while (!done) {
        ULONGLONG now = GetTickCount64();
        if (now >= end) break;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        while (!done && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = static_cast<int>(msg.wParam);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (quit) PostQuitMessage(*quit);
}

// Nothing may unwind into the system's frames that call this: a throw ends the process here instead.
LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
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
        if (wp == SIZE_MINIMIZED) {
            w->show(false);
            return 0;
        }
        if (wp == SIZE_RESTORED || wp == SIZE_MAXIMIZED) w->show(true);
        w->fitToClient();
        return 0;
    case WM_DPICHANGED:
        // The window moved to a monitor of another scale; Windows suggests the rectangle that keeps
        // its size in the new scale. The web view's bounds follow through WM_SIZE.
        w->dpi = LOWORD(wp);
        if (auto* r = reinterpret_cast<const RECT*>(lp))
            SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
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
        if (w->minimum.width > 0 && w->minimum.height > 0) {
            WindowSize m = scaledMinimum(w->minimum, w->dpi, w->systemDpi);
            reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = {static_cast<LONG>(m.width),
                                                                  static_cast<LONG>(m.height)};
        }
        return 0;
    case msgRebuild:
        w->rebuild();
        return 0;
    case WM_CLOSE:
        w->closeWebView();
        // A close asked for again while this one waited has destroyed the window already.
        if (w->hwnd) DestroyWindow(w->hwnd);
        return 0;
    // Logging off or shutting down: Tovu agrees, and at the end closes the web view as a close
    // does, within the message's handling, since Windows may end the process as soon as it
    // returns; then it ends as after a close.
    case WM_QUERYENDSESSION:
        w->sessionEnding = true;
        return TRUE;
    case WM_ENDSESSION:
        if (wp) {
            w->closeWebView();
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
        } else {
            w->sessionGoesOn();
        }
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

// As a shortcut asks, which may start Tovu minimised or maximised; else normally. Said here rather
// than left to SW_SHOWDEFAULT, which Wine does not take from the start-up information.
int startupShow() {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    GetStartupInfoW(&si);
    if (!(si.dwFlags & STARTF_USESHOWWINDOW)) return SW_SHOWNORMAL;
    switch (si.wShowWindow) {
    case SW_SHOWMINNOACTIVE:
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: return SW_SHOWMINNOACTIVE;
    case SW_SHOWMAXIMIZED: return SW_SHOWMAXIMIZED;
    default: return SW_SHOWNORMAL;
    }
}

// Centred on the whole primary screen, not on its work area.
HWND makeWindow(HINSTANCE self, const WindowOptions& o, HostWindow* state) {
    int width = o.width ? static_cast<int>(o.width) : 640;
    int height = o.height ? static_cast<int>(o.height) : 480;
    int x = centred(GetSystemMetrics(SM_CXSCREEN), width);
    int y = centred(GetSystemMetrics(SM_CYSCREEN), height);
    return CreateWindowExW(0, L"webview", o.title.c_str(), WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr, nullptr,
                           self, state);
}

// An app, not a browser tab: no developer tools, context menus, status bar or browser shortcuts
// (zoom with Ctrl and the wheel stays); no dropped files, no background but the page's own.
// Each newer setting only where the runtime offers it.
void configure(const ComRef<wv2::ICoreWebView2Controller>& controller, const ComRef<wv2::ICoreWebView2>& webView) {
    whereOffered<wv2::ICoreWebView2Controller2>(controller, wv2::IID_Controller2,
                                                [](auto* c) { c->put_DefaultBackgroundColor(paper); });
    whereOffered<wv2::ICoreWebView2Controller4>(controller, wv2::IID_Controller4,
                                                [](auto* c) { c->put_AllowExternalDrop(FALSE); });
    ComRef<wv2::ICoreWebView2Settings> settings;
    if (FAILED(webView->get_Settings(settings.out())) || !settings) return;
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    whereOffered<wv2::ICoreWebView2Settings3>(settings, wv2::IID_Settings3,
                                              [](auto* s) { s->put_AreBrowserAcceleratorKeysEnabled(FALSE); });
}

// Links and scripts can neither lead the window away from the page nor open another one.
void guardNavigations(const std::weak_ptr<HostWindow>& weak, wv2::ICoreWebView2* webView) {
    using NavigationArgs = wv2::ICoreWebView2NavigationStartingEventArgs;
    auto onNavigation = eventHandler<wv2::ICoreWebView2NavigationStartingEventHandler,
                                     wv2::IID_NavigationStartingHandler, NavigationArgs>(
        [weak](NavigationArgs* args) {
            LPWSTR uri = nullptr;
            auto w = weak.lock();
            bool allowed = w && SUCCEEDED(args->get_Uri(&uri)) && uri && w->navigations.allows(narrow(uri));
            CoTaskMemFree(uri);
            if (!allowed) args->put_Cancel(TRUE);
        });
    wv2::EventRegistrationToken token{};
    webView->add_NavigationStarting(onNavigation.get(), &token);

    auto onNewWindow = eventHandler<wv2::ICoreWebView2NewWindowRequestedEventHandler,
                                    wv2::IID_NewWindowRequestedHandler, wv2::ICoreWebView2NewWindowRequestedEventArgs>(
        [](wv2::ICoreWebView2NewWindowRequestedEventArgs* args) { args->put_Handled(TRUE); });
    webView->add_NewWindowRequested(onNewWindow.get(), &token);
}

// Failures of the web view's processes, each handled by its kind (HostWindow::processFailed).
void watchProcesses(const std::weak_ptr<HostWindow>& weak, unsigned generation, wv2::ICoreWebView2* webView) {
    using Args = wv2::ICoreWebView2ProcessFailedEventArgs;
    auto onFailure = eventHandler<wv2::ICoreWebView2ProcessFailedEventHandler, wv2::IID_ProcessFailedHandler, Args>(
        [weak, generation](Args* args) {
            auto w = weak.lock();
            int kind = -1;
            if (w && w->generation == generation && SUCCEEDED(args->get_ProcessFailedKind(&kind))) w->processFailed(kind);
        });
    wv2::EventRegistrationToken token{};
    webView->add_ProcessFailed(onFailure.get(), &token);
}

// Where the runtime reports it: when the browser process has exited, what it kept is on the disk.
void watchBrowserExit(const std::weak_ptr<HostWindow>& weak, unsigned generation, HostWindow& w) {
    auto environment = w.environment.query<wv2::ICoreWebView2Environment5>(wv2::IID_Environment5);
    if (!environment) return;
    using Args = wv2::ICoreWebView2BrowserProcessExitedEventArgs;
    auto onExit = eventHandler<wv2::ICoreWebView2BrowserProcessExitedEventHandler,
                               wv2::IID_BrowserProcessExitedHandler, Args, wv2::ICoreWebView2Environment>(
        [weak, generation](Args*) {
            if (auto w = weak.lock(); w && w->generation == generation) w->browserExited = true;
        });
    wv2::EventRegistrationToken token{};
    w.exitEvent = SUCCEEDED(environment->add_BrowserProcessExited(onExit.get(), &token));
}

void takeController(const std::weak_ptr<HostWindow>& weak, HostWindow& w, HRESULT result,
                    wv2::ICoreWebView2Controller* controller) {
    // A controller for a window that is already gone has nothing to show in.
    if (!w.hwnd || w.closing) return;
    if (FAILED(result) || !controller)
        return w.startFailed(stepFailed("CreateCoreWebView2Controller", code(orNothing(result))));
    w.controller = ComRef<wv2::ICoreWebView2Controller>::share(controller);
    HRESULT got = controller->get_CoreWebView2(w.webView.out());
    if (FAILED(got) || !w.webView) return w.startFailed(stepFailed("get_CoreWebView2", code(orNothing(got))));
    configure(w.controller, w.webView);
    guardNavigations(weak, w.webView.get());
    watchProcesses(weak, w.generation, w.webView.get());
    w.memoryTarget = w.webView.query<wv2::ICoreWebView2_19>(wv2::IID_WebView19);
    // A new controller starts visible. Minimised while the web view started, or started
    // minimised: it starts hidden.
    w.shown = true;
    if (IsIconic(w.hwnd)) w.show(false);
    w.fitToClient();
    if (std::exchange(w.focusPending, false)) controller->MoveFocus(wv2::moveFocusProgrammatic);
    w.phase = HostWindow::Phase::ready;
    // After a browser process exit the new web view shows the page again, from its stored state.
    if (std::exchange(w.recovering, false) && !w.page.empty()) {
        w.navigations.pageRequested();
        w.webView->Navigate(w.page.c_str());
    }
}

void createController(const std::weak_ptr<HostWindow>& weak, unsigned generation, HRESULT result,
                      wv2::ICoreWebView2Environment* env) {
    auto w = weak.lock();
    if (!w || !w->hwnd || w->closing || w->generation != generation) return;
    if (FAILED(result) || !env)
        return w->startFailed(stepFailed("CreateCoreWebView2EnvironmentWithOptions", code(orNothing(result))));
    w->environment = ComRef<wv2::ICoreWebView2Environment>::share(env);
    watchBrowserExit(weak, generation, *w);
    auto onController = completion<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   wv2::IID_ControllerCompletedHandler, wv2::ICoreWebView2Controller*>(
        [weak, generation](HRESULT result, wv2::ICoreWebView2Controller* controller) {
            if (auto w = weak.lock(); w && w->generation == generation) takeController(weak, *w, result, controller);
        });
    // The environment keeps its own reference to the handler for as long as it needs one.
    HRESULT made = env->CreateCoreWebView2Controller(w->hwnd, onController.get());
    if (FAILED(made)) w->startFailed(stepFailed("CreateCoreWebView2Controller", code(made)));
}

}  // namespace

// Asks the loader for an environment; the rest follows from the completions. Only a failure of
// the call itself comes back here.
Error HostWindow::beginStart() {
    if (!createEnvironment)
        return stepFailed("CreateCoreWebView2EnvironmentWithOptions", code(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)));
    phase = Phase::starting;
    std::weak_ptr<HostWindow> weak = weak_from_this();
    unsigned current = generation;
    auto onEnvironment = completion<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    wv2::IID_EnvironmentCompletedHandler, wv2::ICoreWebView2Environment*>(
        [weak, current](HRESULT result, wv2::ICoreWebView2Environment* env) {
            createController(weak, current, result, env);
        });
    // The loader keeps its own reference to the handler until the completion has come.
    HRESULT started = createEnvironment(nullptr, userDataFolder.c_str(), nullptr, onEnvironment.get());
    if (FAILED(started)) return stepFailed("CreateCoreWebView2EnvironmentWithOptions", code(started));
    return std::nullopt;
}

// The old web view is dead and every call into it fails: a new environment and controller on
// the same window, with the same options and profile folder, set up as the first one was.
void HostWindow::rebuild() {
    if (closing || !hwnd) return;
    if (sessionEnding) return hold(Recovery::rebuild);
    releaseWebView();
    exitEvent = browserExited = false;
    recovering = true;
    focusPending = active && !IsIconic(hwnd);
    if (auto error = beginStart()) startFailed(std::move(*error));
}

// Called inside the event: anything that pumps messages waits for the posted rebuild.
void HostWindow::processFailed(int kind) {
    if (closing || !hwnd) return;
    // Gone already: a close meanwhile has nothing to wait for.
    bool browserGone = kind == static_cast<int>(ProcessKind::browserExited);
    if (browserGone) browserExited = true;
    // Failures as the session ends are its doing: neither counted nor answered now.
    if (sessionEnding) {
        if (browserGone) ++generation;
        return hold(needs(kind));
    }
    switch (recovery.onProcessFailed(kind, GetTickCount64())) {
    case Recovery::none: return;
    case Recovery::reload:
        if (webView) webView->Reload();
        return;
    case Recovery::rebuild:
        // Whatever the old web view still reports is over and done with.
        ++generation;
        PostMessageW(hwnd, msgRebuild, 0, 0);
        return;
    case Recovery::giveUp: return giveUp(RecoveryPolicy::givenUp(kind));
    }
}

// Local storage reaches the disk seconds after a write and is flushed at a clean shutdown of the
// browser process only: the web view is closed and its browser process given up to two seconds
// to end. The runtime may have ended it already at the session's end; then there is no wait.
void HostWindow::closeWebView() {
    if (!closing) {
        closing = true;
        if (controller) {
            controller->Close();
            memoryTarget.reset();
            webView.reset();
            controller.reset();
            if (exitEvent) closeDeadline = GetTickCount64() + browserExitWait;
        }
    }
    // Asked again while the first close waits, as when the session ends meanwhile: this one does
    // not return before the wait is over either.
    if (closeDeadline) pumpUntil(browserExited, closeDeadline);
    releaseWebView();
}

// The session's end was cancelled: what a failure meanwhile needed is done now.
void HostWindow::sessionGoesOn() {
    sessionEnding = false;
    switch (std::exchange(held, Recovery::none)) {
    case Recovery::rebuild: PostMessageW(hwnd, msgRebuild, 0, 0); return;
    case Recovery::reload:
        if (webView) webView->Reload();
        return;
    default: return;
    }
}

WebViewHost::WebViewHost(std::shared_ptr<HostWindow> window, std::wstring userDataFolder)
    : window_(std::move(window)), userDataFolder_(std::move(userDataFolder)) {}

Result<std::unique_ptr<WebViewHost>> WebViewHost::create(const WindowOptions& o) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    registerClass(self, o.iconResource);
    auto state = std::make_shared<HostWindow>();
    HWND hwnd = makeWindow(self, o, state.get());
    if (!hwnd) return Failure{stepFailed("CreateWindowExW", code(HRESULT_FROM_WIN32(GetLastError())))};
    state->systemDpi = systemDpi();
    state->dpi = windowDpi(hwnd, state->systemDpi);
    std::unique_ptr<WebViewHost> host(new WebViewHost(std::move(state), o.userDataFolder));
    ShowWindow(hwnd, startupShow());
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

Result<WebViewStart> WebViewHost::startWebView(wv2::CreateEnvironmentFn createEnvironment) {
    if (!window_->hwnd) return WebViewStart::closed;
    window_->createEnvironment = createEnvironment;
    window_->userDataFolder = userDataFolder_;
    if (auto error = window_->beginStart()) return Failure{std::move(*error)};

    // The completions run on this thread, from its messages. Closing the window meanwhile posts the
    // quit request that ends the pump: the start is over, and so is Tovu.
    MSG msg;
    while (window_->phase == HostWindow::Phase::starting) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) return WebViewStart::closed;
        if (got < 0) return Failure{stepFailed("GetMessageW", code(HRESULT_FROM_WIN32(GetLastError())))};
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (window_->phase == HostWindow::Phase::failed) return Failure{window_->failure};
    return WebViewStart::ready;
}

void WebViewHost::setMinimumSize(unsigned width, unsigned height) {
    HWND hwnd = window_->hwnd;
    if (!hwnd) return;
    window_->minimum = {width, height};
    SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) | WS_THICKFRAME | WS_MAXIMIZEBOX);
}

void WebViewHost::navigate(const std::string& url) {
    if (!window_->hwnd || !window_->webView) return;
    window_->page = widen(url);
    window_->navigations.pageRequested();
    window_->webView->Navigate(window_->page.c_str());
}

Error WebViewHost::run() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        HWND root = GetAncestor(msg.hwnd, GA_ROOT);
        if (root && IsDialogMessageW(root, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (window_->failure.empty()) return std::nullopt;
    return window_->failure;
}

}  // namespace tovu
