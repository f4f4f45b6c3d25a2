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
#include "webview2.hpp"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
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
void controllerLater(std::function<void()> job) {
    UINT delay = controllerDelay();
    if (delay == 0) return later(std::move(job));
    slow.push_back(std::move(job));
    SetTimer(nullptr, 0, delay, runSlow);
}

template <class I>
struct Object : I {
    ULONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives until the process ends
};

#define NOT_USED(name, ...) HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { log(#name); return E_NOTIMPL; }

struct Settings : Object<wv2::ICoreWebView2Settings> {
    NOT_USED(get_IsScriptEnabled, void*)
    NOT_USED(put_IsScriptEnabled, BOOL)
    NOT_USED(get_IsWebMessageEnabled, void*)
    NOT_USED(put_IsWebMessageEnabled, BOOL)
    NOT_USED(get_AreDefaultScriptDialogsEnabled, void*)
    NOT_USED(put_AreDefaultScriptDialogsEnabled, BOOL)
    NOT_USED(get_IsStatusBarEnabled, void*)
    NOT_USED(put_IsStatusBarEnabled, BOOL)
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* v) override { *v = TRUE; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override {
        log("devtools " + std::to_string(v));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* v) override { *v = TRUE; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
        log("contextmenus " + std::to_string(v));
        return S_OK;
    }
};

struct WebView : Object<wv2::ICoreWebView2> {
    Settings settings;
    HRESULT STDMETHODCALLTYPE get_Settings(wv2::ICoreWebView2Settings** out) override {
        settings.AddRef();
        *out = &settings;
        return S_OK;
    }
    NOT_USED(get_Source, LPWSTR*)
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        log("navigate " + utf8(uri));
        return S_OK;
    }
};

struct Controller : Object<wv2::ICoreWebView2Controller> {
    WebView webView;
    NOT_USED(get_IsVisible, BOOL*)
    NOT_USED(put_IsVisible, BOOL)
    NOT_USED(get_Bounds, RECT*)
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        log("bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
            std::to_string(r.bottom));
        return S_OK;
    }
    NOT_USED(get_ZoomFactor, void*)
    NOT_USED(put_ZoomFactor, double)
    NOT_USED(add_ZoomFactorChanged, void*, void*)
    NOT_USED(remove_ZoomFactorChanged, INT64)
    NOT_USED(SetBoundsAndZoomFactor, RECT, double)
    HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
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
        log("moved");
        return S_OK;
    }
    NOT_USED(Close)
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv2::ICoreWebView2** out) override {
        webView.AddRef();
        *out = &webView;
        return S_OK;
    }
};

struct Environment : Object<wv2::ICoreWebView2Environment> {
    Controller controller;
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        char hwnd[32];
        std::snprintf(hwnd, sizeof hwnd, "%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(parent)));
        log(std::string("controller ") + hwnd);
        // The class icon is only readable from inside the process that registered the class.
        ULONG_PTR big = GetClassLongPtrW(parent, GCLP_HICON), small = GetClassLongPtrW(parent, GCLP_HICONSM);
        log(std::string("class icon ") + (big == 0 ? "none" : big == small ? "one for both sizes" : "two"));
        handler->AddRef();
        controllerLater([this, handler, parent] {
            log(std::string("controller completes ") + (IsWindow(parent) ? "window there" : "window gone"));
            handler->Invoke(S_OK, &controller);
            handler->Release();
        });
        return S_OK;
    }
};

Environment environment;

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
    if (!env(L"TOVU_FAKE_ENV_FAIL").empty()) return E_FAIL;
    handler->AddRef();
    later([handler] {
        handler->Invoke(S_OK, &environment);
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
        // A copy mapped from memory is no module the system knows, so it has no file name.
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
        log(n ? "loaded " + utf8({path, n}) : std::string("loaded from memory"));
        logOwnCode(self);
    }
    return TRUE;
}
