#include "webview.hpp"

#include "comref.hpp"
#include "lifecycle.hpp"
#include "navigation.hpp"
#include "webview2.hpp"
#include "win32.hpp"
#include "window_size.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tovu {

namespace {

// Posted with a generation in wParam. A start is made out of the event's own call, since it pumps
// messages and would never complete inside it; giving up too, since Close may dispatch messages.
// A browser's exit seen on its process comes from a thread of the system's pool.
constexpr UINT msgStart = WM_APP + 1;
constexpr UINT msgStop = WM_APP + 2;  // lParam: close the web view first
constexpr UINT msgBrowserExited = WM_APP + 3;
// The timer whose ticks tell the lifecycle that time has passed.
constexpr UINT_PTR tickTimer = 1;

template <class What>
constexpr bool isFailure = std::is_same_v<What, event::StartFailed> || std::is_same_v<What, event::ProcessFailed> ||
                           std::is_same_v<What, event::BrowserExited>;

}  // namespace

struct HostWindow : std::enable_shared_from_this<HostWindow> {
    HWND hwnd = nullptr;  // null once the window is destroyed
    bool active = false;  // as the last WM_ACTIVATE said
    bool focusPending = false;
    bool quietDestroy = false;
    bool shown = true;    // what the controller was last told; a new one starts visible
    WindowSize minimum{0, 0};  // at the system DPI
    unsigned dpi = 96, systemDpi = 96;
    NavigationGate navigations;

    // What a start needs, kept for the starts after a failure.
    wv2::CreateEnvironmentFn createEnvironment = nullptr;
    std::wstring userDataFolder;
    std::wstring page;  // empty until the page has been asked for
    Lifecycle life;

    // Let go of in reverse order of set-up.
    ComRef<wv2::ICoreWebView2Environment> environment;
    ExitWatch browserWatch;  // where the environment reports no exit: its process, watched
    ComRef<wv2::ICoreWebView2Controller> controller;
    ComRef<wv2::ICoreWebView2> webView;
    ComRef<wv2::ICoreWebView2_19> memoryTarget;  // null where the runtime is older

    wv2::ICoreWebView2Controller* callable() const { return mayCall(life) ? controller.get() : nullptr; }
    // A minimised window has no client area; the bounds come again with the restore.
    void fitToClient() {
        auto* c = callable();
        if (!c || IsIconic(hwnd)) return;
        RECT r;
        GetClientRect(hwnd, &r);
        c->put_Bounds(r);
    }
    // The web view is a child window and never learns that its window was minimised: hidden, it
    // stops painting and gives back memory, while its scripts and its sound go on.
    void show(bool visible) {
        auto* c = callable();
        if (!c || shown == visible) return;
        shown = visible;
        c->put_IsVisible(visible);
        if (memoryTarget)
            memoryTarget->put_MemoryUsageTargetLevel(visible ? wv2::memoryUsageNormal : wv2::memoryUsageLow);
    }
    void focusWebView() {
        if (auto* c = callable()) c->MoveFocus(wv2::moveFocusProgrammatic);
        else focusPending = true;
    }
    // After the frame had the focus for a click, a move or a resize.
    void refocus() {
        if (hwnd && active && !IsIconic(hwnd)) focusWebView();
    }

    void letGoOfWebView() {
        memoryTarget.reset();
        webView.reset();
        controller.reset();
    }
    void letGoOfAll() {
        letGoOfWebView();
        browserWatch.reset();
        environment.reset();
    }
    bool starting(unsigned generation) const {
        return hwnd && startUnderway(life, generation);
    }

    // Failures while the system shuts down are its doing, whether Windows has asked Tovu yet or not.
    template <class What>
    void handle(What what) {
        if constexpr (isFailure<What>)
            if (GetSystemMetrics(SM_SHUTTINGDOWN)) advanceBy(event::SessionMayEnd{});
        advanceBy(std::move(what));
    }
    void advanceBy(decltype(Event::what) what);
    void perform(Action action);
    void startFailed(unsigned generation, std::uint32_t code, std::string step) {
        handle(event::StartFailed{generation, code, std::move(step)});
    }
    void navigateAgain();
    void closeHung();
    void closeWebView();
    void waitForExit();
    void stop(bool closeFirst);
    void beginStart();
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
        if (auto* c = w->callable()) c->NotifyParentWindowPositionChanged();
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
    case msgStart:
        // Only the start still asked for: a close or a later start meanwhile has made it moot.
        if (w->starting(static_cast<unsigned>(wp))) w->beginStart();
        return 0;
    case msgStop:
        if (wp == w->life.generation) w->stop(lp != 0);
        return 0;
    case msgBrowserExited:
        w->handle(event::BrowserExited{static_cast<unsigned>(wp)});
        return 0;
    case WM_TIMER:
        if (wp == tickTimer) w->handle(event::Tick{});
        return 0;
    case WM_CLOSE:
        // A close asked for while another one waits returns when the wait is over; the outermost
        // one destroys the window.
        w->handle(event::CloseAsked{});
        return 0;
    // Logging off or shutting down: Tovu agrees, and at the end closes the web view as a close
    // does, within the message's handling, since Windows may end the process as soon as it
    // returns; then it ends as after a close.
    case WM_QUERYENDSESSION:
        w->handle(event::SessionMayEnd{(lp & ENDSESSION_CLOSEAPP) != 0});
        return TRUE;
    case WM_ENDSESSION:
        if (wp) w->handle(event::SessionEnds{});
        else w->handle(event::SessionGoesOn{});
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

// Centred on the whole primary screen, not on its work area. The failure's code is read at once:
// the window procedure runs inside the call, and a creation it refused leaves no code of its own.
Result<HWND> makeWindow(HINSTANCE self, const WindowOptions& o, HostWindow* state) {
    int width = o.width ? static_cast<int>(o.width) : 640;
    int height = o.height ? static_cast<int>(o.height) : 480;
    int x = centred(GetSystemMetrics(SM_CXSCREEN), width);
    int y = centred(GetSystemMetrics(SM_CYSCREEN), height);
    HWND hwnd = CreateWindowExW(0, L"webview", o.title.c_str(), WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr,
                                nullptr, self, state);
    DWORD error = GetLastError();
    if (hwnd) return hwnd;
    return Failure{stepFailed("CreateWindowExW", error ? code(HRESULT_FROM_WIN32(error)) : code(E_FAIL))};
}

// The step's name and code when a call failed.
Error step(const char* name, HRESULT hr) {
    if (SUCCEEDED(hr)) return std::nullopt;
    return stepFailed(name, code(hr));
}

// An app, not a browser tab: no developer tools, context menus, status bar or browser shortcuts
// (zoom with Ctrl and the wheel stays); no dropped files, no background but the page's own.
// Each newer setting only where the runtime offers it; each one offered must take.
Error configure(const ComRef<wv2::ICoreWebView2Controller>& controller, const ComRef<wv2::ICoreWebView2>& webView) {
    whereOffered<wv2::ICoreWebView2Controller2>(controller, wv2::IID_Controller2,
                                                [](auto* c) { c->put_DefaultBackgroundColor(paper); });
    if (auto c = controller.query<wv2::ICoreWebView2Controller4>(wv2::IID_Controller4))
        if (auto e = step("put_AllowExternalDrop", c->put_AllowExternalDrop(FALSE))) return e;
    ComRef<wv2::ICoreWebView2Settings> settings;
    HRESULT got = webView->get_Settings(settings.out());
    if (FAILED(got) || !settings) return stepFailed("get_Settings", code(orNothing(got)));
    if (auto e = step("put_AreDefaultContextMenusEnabled", settings->put_AreDefaultContextMenusEnabled(FALSE))) return e;
    if (auto e = step("put_AreDevToolsEnabled", settings->put_AreDevToolsEnabled(FALSE))) return e;
    if (auto e = step("put_IsStatusBarEnabled", settings->put_IsStatusBarEnabled(FALSE))) return e;
    if (auto s3 = settings.query<wv2::ICoreWebView2Settings3>(wv2::IID_Settings3))
        return step("put_AreBrowserAcceleratorKeysEnabled", s3->put_AreBrowserAcceleratorKeysEnabled(FALSE));
    return std::nullopt;
}

// Links and scripts can neither lead the window away from the page nor open another one.
Error guardNavigations(const std::weak_ptr<HostWindow>& weak, wv2::ICoreWebView2* webView) {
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
    if (auto e = step("add_NavigationStarting", webView->add_NavigationStarting(onNavigation.get(), &token))) return e;

    auto onNewWindow = eventHandler<wv2::ICoreWebView2NewWindowRequestedEventHandler,
                                    wv2::IID_NewWindowRequestedHandler, wv2::ICoreWebView2NewWindowRequestedEventArgs>(
        [](wv2::ICoreWebView2NewWindowRequestedEventArgs* args) { args->put_Handled(TRUE); });
    return step("add_NewWindowRequested", webView->add_NewWindowRequested(onNewWindow.get(), &token));
}

// Failures of the web view's processes, answered by the lifecycle.
Error watchProcesses(const std::weak_ptr<HostWindow>& weak, unsigned generation, wv2::ICoreWebView2* webView) {
    using Args = wv2::ICoreWebView2ProcessFailedEventArgs;
    auto onFailure = eventHandler<wv2::ICoreWebView2ProcessFailedEventHandler, wv2::IID_ProcessFailedHandler, Args>(
        [weak, generation](Args* args) {
            int kind = -1;
            if (auto w = weak.lock(); w && SUCCEEDED(args->get_ProcessFailedKind(&kind)))
                w->handle(event::ProcessFailed{generation, static_cast<FailedProcess>(kind)});
        });
    wv2::EventRegistrationToken token{};
    return step("add_ProcessFailed", webView->add_ProcessFailed(onFailure.get(), &token));
}

// Where the runtime reports it: when the browser process has exited, what it kept is on the disk.
// Whether it is reported.
bool watchBrowserExit(const std::weak_ptr<HostWindow>& weak, unsigned generation, HostWindow& w) {
    auto environment = w.environment.query<wv2::ICoreWebView2Environment5>(wv2::IID_Environment5);
    if (!environment) return false;
    using Args = wv2::ICoreWebView2BrowserProcessExitedEventArgs;
    auto onExit = eventHandler<wv2::ICoreWebView2BrowserProcessExitedEventHandler,
                               wv2::IID_BrowserProcessExitedHandler, Args, wv2::ICoreWebView2Environment>(
        [weak, generation](Args*) {
            if (auto w = weak.lock()) w->handle(event::BrowserExited{generation});
        });
    wv2::EventRegistrationToken token{};
    return SUCCEEDED(environment->add_BrowserProcessExited(onExit.get(), &token));
}

// Where the environment reports no exit, the browser's process is watched instead, opened while
// the web view still names it. Whether it is.
bool watchBrowserProcess(HostWindow& w, unsigned generation) {
    UINT32 id = 0;
    if (FAILED(w.webView->get_BrowserProcessId(&id)) || !id) return false;
    FileHandle process(OpenProcess(SYNCHRONIZE, FALSE, id));
    if (!process) return false;
    w.browserWatch = ExitWatch::post(std::move(process), w.hwnd, msgBrowserExited, generation);
    return static_cast<bool>(w.browserWatch);
}

// Every step of the set-up must take: a web view without its guards is one that can leave the page.
Error setUp(const std::weak_ptr<HostWindow>& weak, HostWindow& w, unsigned generation,
            wv2::ICoreWebView2Controller* controller) {
    w.controller = ComRef<wv2::ICoreWebView2Controller>::share(controller);
    HRESULT got = controller->get_CoreWebView2(w.webView.out());
    if (FAILED(got) || !w.webView) return stepFailed("get_CoreWebView2", code(orNothing(got)));
    if (auto e = configure(w.controller, w.webView)) return e;
    if (auto e = guardNavigations(weak, w.webView.get())) return e;
    if (auto e = watchProcesses(weak, generation, w.webView.get())) return e;
    w.memoryTarget = w.webView.query<wv2::ICoreWebView2_19>(wv2::IID_WebView19);
    // A new controller starts visible. Minimised while the web view started, or started
    // minimised: it starts hidden.
    w.shown = true;
    if (IsIconic(w.hwnd)) w.show(false);
    w.fitToClient();
    if (std::exchange(w.focusPending, false)) controller->MoveFocus(wv2::moveFocusProgrammatic);
    return std::nullopt;
}

void takeController(const std::weak_ptr<HostWindow>& weak, HostWindow& w, unsigned generation, bool exitReported,
                    HRESULT result, wv2::ICoreWebView2Controller* controller) {
    // A controller for a window that is closing or gone, or for a start given up, has nothing to show in.
    if (!w.starting(generation)) return;
    if (FAILED(result) || !controller)
        return w.startFailed(generation, code(orNothing(result)),
                             stepFailed("CreateCoreWebView2Controller", code(orNothing(result))));
    if (auto e = setUp(weak, w, generation, controller)) return w.startFailed(generation, 0, std::move(*e));
    bool exitTold = exitReported || watchBrowserProcess(w, generation);
    w.handle(event::Started{generation, exitTold});
}

void createController(const std::weak_ptr<HostWindow>& weak, unsigned generation, HRESULT result,
                      wv2::ICoreWebView2Environment* env) {
    auto w = weak.lock();
    if (!w || !w->starting(generation)) return;
    if (FAILED(result) || !env)
        return w->startFailed(generation, code(orNothing(result)),
                              stepFailed("CreateCoreWebView2EnvironmentWithOptions", code(orNothing(result))));
    w->environment = ComRef<wv2::ICoreWebView2Environment>::share(env);
    const bool exitReported = watchBrowserExit(weak, generation, *w);
    auto onController = completion<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   wv2::IID_ControllerCompletedHandler, wv2::ICoreWebView2Controller*>(
        [weak, generation, exitReported](HRESULT result, wv2::ICoreWebView2Controller* controller) {
            if (auto w = weak.lock()) takeController(weak, *w, generation, exitReported, result, controller);
        });
    // The environment keeps its own reference to the handler for as long as it needs one.
    HRESULT made = env->CreateCoreWebView2Controller(w->hwnd, onController.get());
    if (FAILED(made)) w->startFailed(generation, code(made), stepFailed("CreateCoreWebView2Controller", code(made)));
}

}  // namespace

// The lifecycle decides; this carries out what it answers. A close may pump messages and come
// back here before it returns: the state is the new one by then.
void HostWindow::advanceBy(decltype(Event::what) what) {
    Step step = advance(std::move(life), Event{GetTickCount64(), std::move(what)});
    life = std::move(step.state);
    for (Action action : step.actions) perform(action);
    if (!hwnd) return;
    if (auto at = nextTick(life)) {
        ULONGLONG now = GetTickCount64();
        SetTimer(hwnd, tickTimer, static_cast<UINT>(*at > now ? *at - now : 0) + 1, nullptr);
    } else {
        KillTimer(hwnd, tickTimer);
    }
}

void HostWindow::perform(Action action) {
    switch (action) {
    case Action::start:
        if (hwnd) PostMessageW(hwnd, msgStart, life.generation, 0);
        return;
    case Action::navigate: return navigateAgain();
    case Action::reload:
        if (webView) webView->Reload();
        return;
    case Action::closeHung: return closeHung();
    case Action::close: return closeWebView();
    case Action::wait:
        waitForExit();
        return handle(event::CloseWaitOver{});
    case Action::letGo: return letGoOfAll();
    case Action::destroyWindow:
        if (hwnd) DestroyWindow(hwnd);
        return;
    case Action::closeAndQuit:
    case Action::quit:
        if (hwnd) PostMessageW(hwnd, msgStop, life.generation, action == Action::closeAndQuit);
        return;
    }
}

// A rebuilt web view shows the page again, from its stored state.
void HostWindow::navigateAgain() {
    if (!webView || page.empty()) return;
    navigations.pageRequested();
    HRESULT hr = webView->Navigate(page.c_str());
    if (FAILED(hr)) startFailed(life.generation, code(hr), stepFailed("Navigate", code(hr)));
}

// Its Close may dispatch a close or the session's end, which then waits within it; the lifecycle
// knows it is under way.
void HostWindow::closeHung() {
    unsigned generation = life.generation;
    if (auto hung = ComRef<wv2::ICoreWebView2Controller>::share(controller.get())) {
        letGoOfWebView();
        hung->Close();
    }
    handle(event::HungClosed{generation});
}

// Local storage reaches the disk seconds after a write and is flushed at a clean shutdown of the
// browser process only: the web view is closed and its browser process given up to two seconds
// to end. The window goes first, so the wait shows nothing and takes no input.
void HostWindow::closeWebView() {
    if (hwnd) ShowWindow(hwnd, SW_HIDE);
    if (auto closing = ComRef<wv2::ICoreWebView2Controller>::share(controller.get())) {
        // Close may dispatch a close or logoff sent meanwhile; that one shares the deadline and
        // lets go of nothing.
        closing->Close();
        letGoOfWebView();
    }
    waitForExit();
    handle(event::CloseWaitOver{});
}

// Pumps this thread's messages until the close's wait is over; the browser's exit comes as one of
// them. A quit request met on the way is kept for the loop it belongs to.
void HostWindow::waitForExit() {
    std::optional<int> quit;
    MSG msg;
    for (ULONGLONG now = GetTickCount64(); !waitOver(life, now); now = GetTickCount64()) {
        ULONGLONG left = closeWaitEnds(life) - now;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        while (!waitOver(life, GetTickCount64()) && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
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

// Closed before the dialog, which may stay up for long: nothing of the page plays on under it.
void HostWindow::stop(bool closeFirst) {
    if (auto living = ComRef<wv2::ICoreWebView2Controller>::share(controller.get()); living && closeFirst) {
        letGoOfWebView();
        living->Close();
    }
    letGoOfAll();
    PostQuitMessage(0);
}

// A new environment and controller on the same window, with the same options and profile folder;
// whatever is left of an earlier web view goes first. The rest follows from the completions.
void HostWindow::beginStart() {
    unsigned generation = life.generation;
    letGoOfAll();
    if (active && !IsIconic(hwnd)) focusPending = true;
    if (!createEnvironment) {
        HRESULT missing = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
        return startFailed(generation, code(missing), stepFailed("CreateCoreWebView2EnvironmentWithOptions", code(missing)));
    }
    std::weak_ptr<HostWindow> weak = weak_from_this();
    auto onEnvironment = completion<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    wv2::IID_EnvironmentCompletedHandler, wv2::ICoreWebView2Environment*>(
        [weak, generation](HRESULT result, wv2::ICoreWebView2Environment* env) {
            createController(weak, generation, result, env);
        });
    // The loader keeps its own reference to the handler until the completion has come.
    HRESULT started = createEnvironment(nullptr, userDataFolder.c_str(), nullptr, onEnvironment.get());
    if (FAILED(started))
        startFailed(generation, code(started), stepFailed("CreateCoreWebView2EnvironmentWithOptions", code(started)));
}

WebViewHost::WebViewHost(std::shared_ptr<HostWindow> window, std::wstring userDataFolder)
    : window_(std::move(window)), userDataFolder_(std::move(userDataFolder)) {}

Result<std::unique_ptr<WebViewHost>> WebViewHost::create(const WindowOptions& o) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    registerClass(self, o.iconResource);
    auto state = std::make_shared<HostWindow>();
    auto made = makeWindow(self, o, state.get());
    if (!made) return Failure{made.error()};
    HWND hwnd = made.value();
    state->systemDpi = systemDpi();
    state->dpi = windowDpi(hwnd, state->systemDpi);
    std::unique_ptr<WebViewHost> host(new WebViewHost(std::move(state), o.userDataFolder));
    int show = startupShow();
    ShowWindow(hwnd, show);
    UpdateWindow(hwnd);
    // SetFocus activates the window: not one started minimised and inactive.
    if (show != SW_SHOWMINNOACTIVE) SetFocus(hwnd);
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
    window_->handle(event::Begin{});

    // The completions run on this thread, from its messages. Closing the window meanwhile posts the
    // quit request that ends the pump: the start is over, and so is Tovu. A start that fails as the
    // session ends is held, and made again should the session go on.
    const Lifecycle& life = window_->life;
    MSG msg;
    while (!std::holds_alternative<phase::Running>(life.phase) && !failure(life)) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) return WebViewStart::closed;
        if (got < 0) return Failure{stepFailed("GetMessageW", code(HRESULT_FROM_WIN32(GetLastError())))};
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (auto failed = failure(life)) return Failure{*failed};
    return WebViewStart::ready;
}

void WebViewHost::setMinimumSize(unsigned width, unsigned height) {
    HWND hwnd = window_->hwnd;
    if (!hwnd) return;
    window_->minimum = {width, height};
    LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    LONG_PTR framed = style | WS_THICKFRAME | WS_MAXIMIZEBOX;
    if (framed == style) return;
    SetWindowLongPtrW(hwnd, GWL_STYLE, framed);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

Error WebViewHost::navigate(const std::string& url) {
    auto& w = *window_;
    w.page = widen(url);
    if (!w.hwnd || !w.webView) return std::nullopt;
    w.navigations.pageRequested();
    return step("Navigate", w.webView->Navigate(w.page.c_str()));
}

Error WebViewHost::run() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        HWND root = GetAncestor(msg.hwnd, GA_ROOT);
        if (root && IsDialogMessageW(root, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return failure(window_->life);
}

}  // namespace tovu
