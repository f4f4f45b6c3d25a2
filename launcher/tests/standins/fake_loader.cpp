// A stand-in WebView2Loader.dll: reports a version chosen by the test and hands out a fake
// environment, controller and web view that write every call they get to a log.
//   TOVU_FAKE_LOG          file the calls are appended to, one line each
//   TOVU_FAKE_VERSION      version text to report (default 120.0.2210.91), or "hr:0x..." for a result code
//   TOVU_FAKE_RUNTIME_MARK when set: the runtime counts as installed only while this file exists
//   TOVU_FAKE_ENV_FAIL     when set: the environment cannot be created
//   TOVU_FAKE_PROBE        when set: the version query also loads this library by bare name, as a
//                          loader's own dependencies are loaded (shows where the DLL search looks)
//   TOVU_FAKE_CONTROLLER_DELAY_MS  when set: the controller's completion comes only after that many
//                          milliseconds (a web view that is slow to start)
//   TOVU_FAKE_CONTROLLER_GATE  when set: the controller's completion comes only once this file exists
//   TOVU_FAKE_OLD_RUNTIME  when set: a runtime without any of the newer interfaces (controller 2-4,
//                          settings 2-3, web view 19)
//   TOVU_FAKE_CANONICAL    when set: the web view reports the page's URL with the hex of its escapes
//                          in lower case, as a runtime may write it otherwise than it was asked for
//   TOVU_FAKE_EARLY_NAVIGATION  a navigation that starts as soon as the host listens, before its own
//   TOVU_FAKE_NAVIGATIONS  navigations that start after the page's, separated by blanks; {page} stands
//                          for the page's URL as the web view reports it
//   TOVU_FAKE_NEW_WINDOW   after those, a page's request to open this URL in a new window
//   TOVU_FAKE_DPI_CHANGE   "dpi left top right bottom": after those, WM_DPICHANGED with that DPI and
//                          suggested rectangle is sent to the window from inside the process
//   TOVU_FAKE_PROCESS_FAILED  kinds, separated by blanks: after the page has loaded, ProcessFailed of
//                          each kind is raised, one after another from the message queue. Kind 0, the
//                          browser process's exit, makes that environment's objects fail every call
//                          from then on (0x8007139F), as a dead runtime's do. "exit" instead of a kind:
//                          the browser process exits with BrowserProcessExited alone, no ProcessFailed
//   TOVU_FAKE_PROCESS_FAILED_LOADS  after how many page loads, one after another, they are raised
//                          (default 1)
//   TOVU_FAKE_PROCESS_FAILED_GATE  when set: they are raised only once this file exists
//   TOVU_FAKE_ENV_FAIL_FROM  n: the n-th environment and every later one cannot be created
//   TOVU_FAKE_CONTROLLER_FAIL  a result code: the controller's completion fails with it
//   TOVU_FAKE_BROWSER_EXIT  after Close, BrowserProcessExited comes after this many milliseconds
//                          (default 10), or "never"
//   TOVU_FAKE_CRASH_EXIT   after a raised browser process exit (kind 0): BrowserProcessExited comes
//                          "before" ProcessFailed, "after" it ("after 1500": that many ms later, by
//                          default 500), or "never" (default)
//   TOVU_FAKE_CLOSE_SENDS  "endsession" or "close": Close sends WM_ENDSESSION(TRUE), or WM_CLOSE, to
//                          the host window before it returns, as a logoff or close met during the
//                          runtime's teardown does; a Release of any object while Close runs logs
//                          "released during close", a window gone when the message returns "window
//                          destroyed during close". Every Close logs whether the window was shown.
//   TOVU_FAKE_UNRESPONSIVE "reports interval [spells quiet]": after the first page load, ProcessFailed
//                          of kind 2, that many reports that many milliseconds apart; that again for
//                          each spell, after a quiet spell of that many milliseconds. They stop once
//                          that web view is closed; "unresponsive reports done" when all were raised
//   TOVU_FAKE_CONTROLLER_FAIL_ONLY  n: only the n-th controller fails (with TOVU_FAKE_CONTROLLER_FAIL)
//   TOVU_FAKE_FAIL_CALL    a method's name: that call fails with 0x80004005 (set-up steps: get_Settings,
//                          put_AreDefaultContextMenusEnabled, put_AreDevToolsEnabled, put_IsStatusBarEnabled,
//                          put_AreBrowserAcceleratorKeysEnabled, put_AllowExternalDrop, add_NavigationStarting,
//                          add_NewWindowRequested, add_ProcessFailed, Navigate)
//   TOVU_FAKE_BROWSER_PID  ids, separated by blanks: the n-th environment's web view answers the n-th to
//                          get_BrowserProcessId (0, none, after the last): a process to wait on
//   TOVU_FAKE_ENV_FAIL_ONLY  "n code": only the n-th environment fails, its completion with that code
// An environment the host has let go of entirely logs "let go of the environment".
// Every call is logged as "name value"; a placeholder slot logs "slot N", so a call the host
// should never make shows up. A call into a dead environment's objects logs "after exit name",
// a Release beyond the references handed out "released too often".
#include "webview2.hpp"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <cwctype>
#include <initializer_list>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

std::wstring env(const wchar_t* name) {
    wchar_t buf[2048];
    DWORD n = GetEnvironmentVariableW(name, buf, 2048);
    return n && n < 2048 ? std::wstring(buf, n) : std::wstring();
}

std::string utf8(std::wstring_view w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

void log(const std::string& line) {
    std::wstring path = env(L"TOVU_FAKE_LOG");
    if (path.empty()) return;
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    std::string s = line + "\n";
    DWORD w;
    WriteFile(f, s.data(), static_cast<DWORD>(s.size()), &w, nullptr);
    CloseHandle(f);
}

// Completions come later from the message queue, as the real loader's do.
std::vector<std::function<void()>> pending;
void runAll(std::vector<std::function<void()>>& queue) {
    auto jobs = std::move(queue);
    queue.clear();
    for (auto& job : jobs) job();
}
void CALLBACK runPending(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    runAll(pending);
}
void later(std::function<void()> job) {
    pending.push_back(std::move(job));
    SetTimer(nullptr, 0, 10, runPending);
}

// A job of its own after that many milliseconds.
std::map<UINT_PTR, std::function<void()>> timed;
void CALLBACK runTimed(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto it = timed.find(id);
    if (it == timed.end()) return;
    auto job = std::move(it->second);
    timed.erase(it);
    job();
}
void after(UINT ms, std::function<void()> job) { timed[SetTimer(nullptr, 0, ms, runTimed)] = std::move(job); }

// A slow controller: its completion waits on a timer of its own.
std::vector<std::function<void()>> slow;
void CALLBACK runSlow(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    runAll(slow);
}
UINT controllerDelay() {
    wchar_t buf[32];
    DWORD n = GetEnvironmentVariableW(L"TOVU_FAKE_CONTROLLER_DELAY_MS", buf, 32);
    return n && n < 32 ? static_cast<UINT>(std::wcstoul(buf, nullptr, 10)) : 0;
}
void CALLBACK pollGate(HWND, UINT, UINT_PTR id, DWORD) {
    if (GetFileAttributesW(env(L"TOVU_FAKE_CONTROLLER_GATE").c_str()) == INVALID_FILE_ATTRIBUTES) return;
    KillTimer(nullptr, id);
    runAll(slow);
}
void controllerLater(std::function<void()> job) {
    if (!env(L"TOVU_FAKE_CONTROLLER_GATE").empty()) {
        slow.push_back(std::move(job));
        SetTimer(nullptr, 0, 20, pollGate);
        return;
    }
    UINT delay = controllerDelay();
    if (delay == 0) return later(std::move(job));
    slow.push_back(std::move(job));
    SetTimer(nullptr, 0, delay, runSlow);
}

bool oldRuntime() { return !env(L"TOVU_FAKE_OLD_RUNTIME").empty(); }

// Set while a Close that re-enters the host runs.
bool closeRunning = false;

// Answers only for the interfaces the object really has.
template <class I>
struct Object : I {
    ULONG refs = 1;
    const bool* dead = nullptr;  // the environment's: set once its browser process has exited
    bool gone() const { return dead && *dead; }
    virtual bool offers(REFIID iid) const = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || offers(iid)) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Lives until the process ends, holding the one reference it was made with: a host that lets
    // go of more than it was given is caught here, where a real object would already be freed.
    ULONG STDMETHODCALLTYPE Release() override {
        if (closeRunning) log("released during close");
        if (refs == 1) {
            log("released too often");
            return refs;
        }
        if (--refs == 1) lastReleased();
        return refs;
    }
    // The host has let go of every reference it was given.
    virtual void lastReleased() {}
};

bool newer(REFIID iid, std::initializer_list<const GUID*> iids) {
    if (oldRuntime()) return false;
    for (const GUID* g : iids)
        if (IsEqualIID(iid, *g)) return true;
    return false;
}

std::string flag(BOOL v) { return std::to_string(v); }

// What every call into a dead runtime answers.
constexpr HRESULT invalidState = HRESULT(0x8007139F);
HRESULT afterExit(const char* name) {
    log(std::string("after exit ") + name);
    return invalidState;
}
#define ALIVE(name) if (gone()) return afterExit(name);

// The one call a test makes fail.
bool failing(const char* name) {
    if (env(L"TOVU_FAKE_FAIL_CALL") != std::wstring(name, name + std::strlen(name))) return false;
    log(std::string(name) + " fails");
    return true;
}
#define FAILS(name) if (failing(name)) return E_FAIL;

#define NOT_USED(name, ...) HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { ALIVE(#name) log(#name); return E_NOTIMPL; }
#define SLOT(n) HRESULT STDMETHODCALLTYPE slot##n() override { ALIVE("slot " #n) log("slot " #n); return E_NOTIMPL; }

struct Settings : Object<wv2::ICoreWebView2Settings3> {
    bool offers(REFIID iid) const override {
        return IsEqualIID(iid, wv2::IID_Settings) || newer(iid, {&wv2::IID_Settings2, &wv2::IID_Settings3});
    }
    NOT_USED(get_IsScriptEnabled, BOOL*)
    NOT_USED(put_IsScriptEnabled, BOOL)
    NOT_USED(get_IsWebMessageEnabled, BOOL*)
    NOT_USED(put_IsWebMessageEnabled, BOOL)
    NOT_USED(get_AreDefaultScriptDialogsEnabled, BOOL*)
    NOT_USED(put_AreDefaultScriptDialogsEnabled, BOOL)
    NOT_USED(get_IsStatusBarEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override {
        ALIVE("put_IsStatusBarEnabled")
        FAILS("put_IsStatusBarEnabled")
        log("statusbar " + flag(v));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* v) override { *v = TRUE; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override {
        ALIVE("put_AreDevToolsEnabled")
        FAILS("put_AreDevToolsEnabled")
        log("devtools " + flag(v));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* v) override { *v = TRUE; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
        ALIVE("put_AreDefaultContextMenusEnabled")
        FAILS("put_AreDefaultContextMenusEnabled")
        log("contextmenus " + flag(v));
        return S_OK;
    }
    SLOT(15) SLOT(16) SLOT(17) SLOT(18) SLOT(19) SLOT(20) SLOT(21) SLOT(22)
    NOT_USED(get_AreBrowserAcceleratorKeysEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override {
        ALIVE("put_AreBrowserAcceleratorKeysEnabled")
        FAILS("put_AreBrowserAcceleratorKeysEnabled")
        log("accelerators " + flag(v));
        return S_OK;
    }
};

std::wstring copyOut(const std::wstring& s, LPWSTR* out) {
    size_t bytes = (s.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    std::memcpy(*out, s.c_str(), bytes);
    return s;
}

struct NavigationArgs : Object<wv2::ICoreWebView2NavigationStartingEventArgs> {
    std::wstring uri;
    BOOL cancel = FALSE;
    explicit NavigationArgs(std::wstring u) : uri(std::move(u)) {}
    bool offers(REFIID iid) const override { return IsEqualIID(iid, wv2::IID_NavigationStartingArgs); }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { copyOut(uri, out); return S_OK; }
    SLOT(4) SLOT(5) SLOT(6)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override { *v = cancel; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override { cancel = v; return S_OK; }
};

struct NewWindowArgs : Object<wv2::ICoreWebView2NewWindowRequestedEventArgs> {
    std::wstring uri;
    BOOL handled = FALSE;
    explicit NewWindowArgs(std::wstring u) : uri(std::move(u)) {}
    bool offers(REFIID iid) const override { return IsEqualIID(iid, wv2::IID_NewWindowRequestedArgs); }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { copyOut(uri, out); return S_OK; }
    SLOT(4) SLOT(5)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override { handled = v; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { *v = handled; return S_OK; }
};

// The page's URL as a runtime might report it: the hex of each escape in lower case.
std::wstring canonical(std::wstring uri) {
    if (env(L"TOVU_FAKE_CANONICAL").empty()) return uri;
    for (size_t i = 0; i + 2 < uri.size(); ++i)
        if (uri[i] == L'%') {
            uri[i + 1] = static_cast<wchar_t>(std::towlower(uri[i + 1]));
            uri[i + 2] = static_cast<wchar_t>(std::towlower(uri[i + 2]));
        }
    return uri;
}

std::vector<std::wstring> words(const std::wstring& text) {
    std::vector<std::wstring> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(L' ', at);
        if (end == std::wstring::npos) end = text.size();
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

HWND hostWindow = nullptr;

UINT number(const wchar_t* name, UINT otherwise) {
    std::wstring v = env(name);
    return v.empty() ? otherwise : static_cast<UINT>(std::wcstoul(v.c_str(), nullptr, 0));
}

struct ProcessFailedArgs : Object<wv2::ICoreWebView2ProcessFailedEventArgs> {
    int kind;
    explicit ProcessFailedArgs(int k) : kind(k) {}
    bool offers(REFIID iid) const override { return IsEqualIID(iid, wv2::IID_ProcessFailedArgs); }
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* out) override {
        *out = kind;
        return S_OK;
    }
};

struct BrowserExitArgs : Object<wv2::ICoreWebView2BrowserProcessExitedEventArgs> {
    bool offers(REFIID iid) const override { return IsEqualIID(iid, wv2::IID_BrowserProcessExitedArgs); }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(int* kind) override {
        *kind = 0;  // normal
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
        *id = 4242;
        return S_OK;
    }
};

// Page loads so far, across every web view of the process.
int pageLoads = 0;

struct WebView : Object<wv2::ICoreWebView2_19> {
    Settings settings;
    bool* browserDead = nullptr;  // the environment's, written when it raises its browser's exit
    std::function<void()> browserExits;  // the environment raises its browser's exit now
    bool closed = false;          // its controller was closed
    int environment = 0;          // which environment of the process made it, from 1
    wv2::ICoreWebView2NavigationStartingEventHandler* onNavigation = nullptr;
    wv2::ICoreWebView2NewWindowRequestedEventHandler* onNewWindow = nullptr;
    wv2::ICoreWebView2ProcessFailedEventHandler* onFailure = nullptr;

    bool offers(REFIID iid) const override {
        return IsEqualIID(iid, wv2::IID_WebView) || newer(iid, {&wv2::IID_WebView19});
    }
    HRESULT STDMETHODCALLTYPE get_Settings(wv2::ICoreWebView2Settings** out) override {
        ALIVE("get_Settings")
        FAILS("get_Settings")
        settings.AddRef();
        *out = &settings;
        return S_OK;
    }
    NOT_USED(get_Source, LPWSTR*)
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        ALIVE("Navigate")
        FAILS("Navigate")
        log("navigate " + utf8(uri));
        std::wstring page = canonical(uri);
        later([this, page] { afterNavigate(page); });
        return S_OK;
    }
    SLOT(6)
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(wv2::ICoreWebView2NavigationStartingEventHandler* handler,
                                                     wv2::EventRegistrationToken* token) override {
        ALIVE("add_NavigationStarting")
        FAILS("add_NavigationStarting")
        log("listens navigations");
        handler->AddRef();
        onNavigation = handler;
        token->value = 1;
        std::wstring early = env(L"TOVU_FAKE_EARLY_NAVIGATION");
        if (!early.empty()) navigation(early);
        return S_OK;
    }
    TOVU_WEBVIEW_SLOTS_8_TO_24(SLOT)
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(wv2::ICoreWebView2ProcessFailedEventHandler* handler,
                                                wv2::EventRegistrationToken* token) override {
        ALIVE("add_ProcessFailed")
        FAILS("add_ProcessFailed")
        log("listens process failures");
        handler->AddRef();
        onFailure = handler;
        token->value = 3;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(wv2::EventRegistrationToken) override {
        ALIVE("remove_ProcessFailed")
        log("remove_ProcessFailed");
        return S_OK;
    }
    TOVU_WEBVIEW_SLOTS_27_TO_30(SLOT)
    HRESULT STDMETHODCALLTYPE Reload() override {
        ALIVE("Reload")
        log("reload");
        return S_OK;
    }
    TOVU_WEBVIEW_SLOTS_32_TO_36(SLOT)
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
        ALIVE("get_BrowserProcessId")
        auto ids = words(env(L"TOVU_FAKE_BROWSER_PID"));
        *id = environment > 0 && environment <= static_cast<int>(ids.size())
                  ? static_cast<UINT32>(std::wcstoul(ids[static_cast<size_t>(environment - 1)].c_str(), nullptr, 10))
                  : 0;
        log("browser process id " + std::to_string(*id));
        return S_OK;
    }
    TOVU_WEBVIEW_SLOTS_38_TO_43(SLOT)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(wv2::ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     wv2::EventRegistrationToken* token) override {
        ALIVE("add_NewWindowRequested")
        FAILS("add_NewWindowRequested")
        log("listens new windows");
        handler->AddRef();
        onNewWindow = handler;
        token->value = 2;
        return S_OK;
    }
    TOVU_WEBVIEW_SLOTS_45_TO_60(SLOT)
    TOVU_WEBVIEW_SLOTS_61_TO_118(SLOT)
    NOT_USED(get_MemoryUsageTargetLevel, int*)
    HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(int level) override {
        ALIVE("put_MemoryUsageTargetLevel")
        log("memory " + std::to_string(level));
        return S_OK;
    }

    // A navigation goes ahead unless a handler cancels it; without one nothing stops it.
    void navigation(const std::wstring& uri) {
        NavigationArgs args(uri);
        if (onNavigation) onNavigation->Invoke(this, &args);
        log("navigation " + utf8(uri) + (args.cancel ? " cancelled" : " allowed"));
    }
    void afterNavigate(const std::wstring& page) {
        navigation(page);
        for (std::wstring uri : words(env(L"TOVU_FAKE_NAVIGATIONS"))) {
            if (size_t at = uri.find(L"{page}"); at != std::wstring::npos) uri.replace(at, 6, page);
            navigation(uri);
        }
        if (std::wstring uri = env(L"TOVU_FAKE_NEW_WINDOW"); !uri.empty()) {
            NewWindowArgs args(uri);
            if (onNewWindow) onNewWindow->Invoke(this, &args);
            log("new window " + utf8(uri) + (args.handled ? " handled" : " not handled"));
        }
        if (std::wstring change = env(L"TOVU_FAKE_DPI_CHANGE"); !change.empty()) {
            unsigned dpi = 0;
            RECT r{};
            if (std::swscanf(change.c_str(), L"%u %ld %ld %ld %ld", &dpi, &r.left, &r.top, &r.right, &r.bottom) == 5) {
                SendMessageW(hostWindow, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&r));
                log("dpi change sent");
            }
        }
        if (++pageLoads <= static_cast<int>(number(L"TOVU_FAKE_PROCESS_FAILED_LOADS", 1)))
            whenGateOpens([this] { raiseFailures(words(env(L"TOVU_FAKE_PROCESS_FAILED")), 0); });
        if (pageLoads == 1) reportUnresponsive();
    }
    void whenGateOpens(std::function<void()> job) {
        std::wstring gate = env(L"TOVU_FAKE_PROCESS_FAILED_GATE");
        if (gate.empty() || GetFileAttributesW(gate.c_str()) != INVALID_FILE_ATTRIBUTES) return job();
        after(20, [this, job] { whenGateOpens(job); });
    }
    // Each from the message queue, as the runtime raises them, with the host's messages between.
    void raiseFailures(std::vector<std::wstring> kinds, size_t next) {
        if (next >= kinds.size()) return;
        after(30, [this, kinds, next] {
            if (kinds[next] == L"exit") {
                log("browser exits alone");
                if (browserExits) browserExits();
                return raiseFailures(kinds, next + 1);
            }
            int kind = static_cast<int>(std::wcstol(kinds[next].c_str(), nullptr, 10));
            auto exit = words(env(L"TOVU_FAKE_CRASH_EXIT"));
            std::wstring when = exit.empty() ? L"never" : exit[0];
            UINT delay = exit.size() > 1 ? static_cast<UINT>(std::wcstoul(exit[1].c_str(), nullptr, 10)) : 500;
            if (kind == 0 && when == L"before" && browserExits) browserExits();
            if (kind == 0 && browserDead) *browserDead = true;
            raise(kind);
            if (kind == 0 && when == L"after" && browserExits) after(delay, browserExits);
            raiseFailures(kinds, next + 1);
        });
    }
    void raise(int kind) {
        std::string name = "process failed " + std::to_string(kind);
        log(name + " raised");
        ProcessFailedArgs args(kind);
        if (onFailure) onFailure->Invoke(this, &args);
        log(name + " returned");
    }
    // A renderer that does not answer: reported again and again while it lasts, in spells.
    void reportUnresponsive() {
        auto plan = words(env(L"TOVU_FAKE_UNRESPONSIVE"));
        if (plan.size() < 2) return;
        auto n = [&](size_t i, UINT otherwise) {
            return i < plan.size() ? static_cast<UINT>(std::wcstoul(plan[i].c_str(), nullptr, 10)) : otherwise;
        };
        reportSpell(n(0, 1), n(1, 0), n(2, 1), n(3, 0), 0);
    }
    void reportSpell(UINT reports, UINT interval, UINT spells, UINT quiet, UINT done) {
        if (closed || (browserDead && *browserDead)) return log("unresponsive reports stop");
        raise(2);
        ++done;
        if (done % reports != 0) return after(interval, [=, this] { reportSpell(reports, interval, spells, quiet, done); });
        if (done / reports >= spells) return log("unresponsive reports done");
        after(quiet, [=, this] { reportSpell(reports, interval, spells, quiet, done); });
    }
};

struct Controller : Object<wv2::ICoreWebView2Controller4> {
    WebView webView;
    std::function<void()> closed;  // what the environment does once the web view is closed
    bool offers(REFIID iid) const override {
        return IsEqualIID(iid, wv2::IID_Controller) ||
               newer(iid, {&wv2::IID_Controller2, &wv2::IID_Controller3, &wv2::IID_Controller4});
    }
    NOT_USED(get_IsVisible, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        ALIVE("put_IsVisible")
        log("visible " + flag(v));
        return S_OK;
    }
    NOT_USED(get_Bounds, RECT*)
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        ALIVE("put_Bounds")
        log("bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
            std::to_string(r.bottom));
        return S_OK;
    }
    NOT_USED(get_ZoomFactor, double*)
    NOT_USED(put_ZoomFactor, double)
    NOT_USED(add_ZoomFactorChanged, void*, void*)
    NOT_USED(remove_ZoomFactorChanged, INT64)
    NOT_USED(SetBoundsAndZoomFactor, RECT, double)
    HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
        ALIVE("MoveFocus")
        log("focus " + std::to_string(reason));
        return S_OK;
    }
    NOT_USED(add_MoveFocusRequested, void*, void*)
    NOT_USED(remove_MoveFocusRequested, INT64)
    NOT_USED(add_GotFocus, void*, void*)
    NOT_USED(remove_GotFocus, INT64)
    NOT_USED(add_LostFocus, void*, void*)
    NOT_USED(remove_LostFocus, INT64)
    NOT_USED(add_AcceleratorKeyPressed, void*, void*)
    NOT_USED(remove_AcceleratorKeyPressed, INT64)
    NOT_USED(get_ParentWindow, HWND*)
    NOT_USED(put_ParentWindow, HWND)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        ALIVE("NotifyParentWindowPositionChanged")
        log("moved");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        ALIVE("Close")
        log(IsWindowVisible(hostWindow) ? "window shown at close" : "window hidden at close");
        log("close");
        webView.closed = true;
        if (closed) closed();
        // The runtime's teardown dispatches messages sent meanwhile, as a logoff's.
        std::wstring sends = env(L"TOVU_FAKE_CLOSE_SENDS");
        if (sends == L"endsession" || sends == L"close") {
            bool logoff = sends == L"endsession";
            log(logoff ? "close sends end of session" : "close sends close");
            closeRunning = true;
            if (logoff) SendMessageW(hostWindow, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            else SendMessageW(hostWindow, WM_CLOSE, 0, 0);
            closeRunning = false;
            if (!IsWindow(hostWindow)) log("window destroyed during close");
            log(logoff ? "end of session returned" : "close returned");
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv2::ICoreWebView2** out) override {
        ALIVE("get_CoreWebView2")
        FAILS("get_CoreWebView2")
        webView.AddRef();
        *out = &webView;
        return S_OK;
    }
    NOT_USED(get_DefaultBackgroundColor, wv2::Color*)
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(wv2::Color c) override {
        ALIVE("put_DefaultBackgroundColor")
        log("background " + std::to_string(c.a) + " " + std::to_string(c.r) + " " + std::to_string(c.g) + " " +
            std::to_string(c.b));
        return S_OK;
    }
    TOVU_CONTROLLER_SLOTS_28_TO_35(SLOT)
    NOT_USED(get_AllowExternalDrop, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL v) override {
        ALIVE("put_AllowExternalDrop")
        FAILS("put_AllowExternalDrop")
        log("externaldrop " + flag(v));
        return S_OK;
    }
};

// The process's DPI awareness as the system reports it: 0 unaware, 1 system, 2 per monitor.
void logDpiAwareness() {
    using GetContext = HANDLE(WINAPI*)();
    using GetAwareness = int(WINAPI*)(HANDLE);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto context = reinterpret_cast<GetContext>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    auto awareness = reinterpret_cast<GetAwareness>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    if (context && awareness) log("dpi awareness " + std::to_string(awareness(context())));
}

// Controllers asked for so far, across every environment of the process.
int controllers = 0;

// One browser process: made anew for each environment, dead once it has exited.
struct Environment : Object<wv2::ICoreWebView2Environment5> {
    bool browserDead = false;
    std::vector<wv2::ICoreWebView2BrowserProcessExitedEventHandler*> onExit;
    Environment() { dead = &browserDead; }
    bool offers(REFIID iid) const override {
        return IsEqualIID(iid, wv2::IID_Environment) || newer(iid, {&wv2::IID_Environment5});
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        ALIVE("CreateCoreWebView2Controller")
        char hwnd[32];
        std::snprintf(hwnd, sizeof hwnd, "%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(parent)));
        log(std::string("controller ") + hwnd);
        hostWindow = parent;
        // The class icon is only readable from inside the process that registered the class.
        ULONG_PTR big = GetClassLongPtrW(parent, GCLP_HICON), small = GetClassLongPtrW(parent, GCLP_HICONSM);
        log(std::string("class icon ") + (big == 0 ? "none" : big == small ? "one for both sizes" : "two"));
        auto* controller = new Controller;  // lives until the process ends
        controller->dead = controller->webView.dead = controller->webView.settings.dead = &browserDead;
        controller->webView.browserDead = &browserDead;
        controller->closed = [this] { exitLater(); };
        controller->webView.browserExits = [this] { exitNow(); };
        controller->webView.environment = ordinal;
        UINT only = number(L"TOVU_FAKE_CONTROLLER_FAIL_ONLY", 0);
        ++controllers;
        HRESULT failure = only && controllers != static_cast<int>(only)
                              ? S_OK
                              : static_cast<HRESULT>(number(L"TOVU_FAKE_CONTROLLER_FAIL", 0));
        handler->AddRef();
        controllerLater([handler, parent, controller, failure] {
            log(std::string("controller completes ") + (IsWindow(parent) ? "window there" : "window gone"));
            handler->Invoke(failure, FAILED(failure) ? nullptr : controller);
            handler->Release();
        });
        return S_OK;
    }
    SLOT(4) SLOT(5) SLOT(6) SLOT(7) SLOT(8) SLOT(9) SLOT(10) SLOT(11)
    HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(wv2::ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                       wv2::EventRegistrationToken* token) override {
        ALIVE("add_BrowserProcessExited")
        log("listens browser exits");
        handler->AddRef();
        onExit.push_back(handler);
        token->value = static_cast<INT64>(onExit.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(wv2::EventRegistrationToken) override {
        ALIVE("remove_BrowserProcessExited")
        log("remove_BrowserProcessExited");
        return S_OK;
    }
    // The browser process ends some time after its last web view was closed, or hangs on.
    void exitLater() {
        std::wstring when = env(L"TOVU_FAKE_BROWSER_EXIT");
        if (when == L"never") return;
        after(number(L"TOVU_FAKE_BROWSER_EXIT", 10), [this] { exitNow(); });
    }
    void exitNow() {
        if (exitRaised) return;
        exitRaised = browserDead = true;
        log("browser exit raised");
        BrowserExitArgs args;
        for (auto* handler : onExit) handler->Invoke(this, &args);
    }
    bool exitRaised = false;
    int ordinal = 0;  // which environment of the process, from 1
    void lastReleased() override { log("let go of the environment"); }
};

int environments = 0;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR folder,
                                                                                                    LPWSTR* version) {
    log(std::string("version ") + (folder ? "folder" : "installed"));
    *version = nullptr;
    std::wstring probe = env(L"TOVU_FAKE_PROBE");
    if (!probe.empty() && !LoadLibraryW(probe.c_str())) log("probe not found");
    std::wstring mark = env(L"TOVU_FAKE_RUNTIME_MARK");
    if (!mark.empty() && GetFileAttributesW(mark.c_str()) == INVALID_FILE_ATTRIBUTES) return HRESULT(0x80070002);
    std::wstring v = env(L"TOVU_FAKE_VERSION");
    if (v.empty()) v = L"120.0.2210.91";
    if (v.rfind(L"hr:", 0) == 0) return static_cast<HRESULT>(std::wcstoul(v.c_str() + 3, nullptr, 16));
    size_t bytes = (v.size() + 1) * sizeof(wchar_t);
    *version = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    std::memcpy(*version, v.c_str(), bytes);
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR folder, PCWSTR userData, IUnknown* options,
    wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    log(std::string("environment ") + (folder ? "folder" : "installed") + " " + (userData ? utf8(userData) : "") +
        (options ? " options" : ""));
    logDpiAwareness();
    ++environments;
    UINT failFrom = number(L"TOVU_FAKE_ENV_FAIL_FROM", 0);
    if (!env(L"TOVU_FAKE_ENV_FAIL").empty() || (failFrom && environments >= static_cast<int>(failFrom)))
        return E_FAIL;
    auto only = words(env(L"TOVU_FAKE_ENV_FAIL_ONLY"));
    if (only.size() == 2 && std::wcstoul(only[0].c_str(), nullptr, 10) == static_cast<unsigned long>(environments)) {
        auto failure = static_cast<HRESULT>(std::wcstoul(only[1].c_str(), nullptr, 0));
        handler->AddRef();
        later([handler, failure] {
            log("refused environment completes");
            handler->Invoke(failure, nullptr);
            handler->Release();
        });
        return S_OK;
    }
    auto* environment = new Environment;  // lives until the process ends
    environment->ordinal = environments;
    handler->AddRef();
    later([handler, environment] {
        handler->Invoke(S_OK, environment);
        handler->Release();
    });
    return S_OK;
}

// Whether the system loader knows this image, as a C++ throw inside it needs: the image that
// RtlPcToFileHeader finds for our own code, and that image's file name.
static void logOwnCode(HINSTANCE self) {
    void* base = nullptr;
    RtlPcToFileHeader(reinterpret_cast<void*>(&logOwnCode), &base);
    wchar_t path[MAX_PATH];
    DWORD n = base ? GetModuleFileNameW(static_cast<HMODULE>(base), path, MAX_PATH) : 0;
    if (!base) log("own code in no image");
    else if (base != self) log("own code in another image");
    else log("own code in " + (n ? utf8({path, n}) : std::string("an image without a file name")));
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // The file Windows loaded this copy from: the tests check which copy that was.
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
        log("loaded " + utf8({path, n}));
        logOwnCode(self);
    }
    return TRUE;
}
