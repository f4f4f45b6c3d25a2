// Tovu.exe as an app left running all day, end to end under Wine with the stand-in loader: the web
// view hidden while minimised, the window's DPI, the navigations it refuses and the settings of an
// app rather than a browser tab, on a current runtime and on an old one; and the slots of our own
// WebView2 declarations that all of it calls.
#include "core.hpp"
#include "e2e.hpp"
#include "webview2.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <sstream>

using namespace harness;
using e2e::boundsOfClient;
using e2e::calls;
using e2e::closeWithZero;
using e2e::command;
using e2e::logLines;
using e2e::prepare;
using e2e::outerSize;
using e2e::Started;
using e2e::startToPage;
using e2e::windowFromLog;

namespace {

using Calls = std::vector<std::string>;
const std::initializer_list<std::string> visibility{"visible ", "memory ", "bounds "};

// A window minimised before its web view came: hidden and low on memory from the start, shown with
// the bounds of its client area once restored.
void expectHiddenUntilRestored(const e2e::Run& run, Started& s) {
    EXPECT_EQ(calls(run, 0, visibility), (Calls{"visible 0", "memory 1"})) << run.log();
    size_t from = logLines(run).size();
    command(s.hwnd, SC_RESTORE);
    EXPECT_EQ(calls(run, from, visibility), (Calls{"visible 1", "memory 0", boundsOfClient(s.hwnd)})) << run.log();
    closeWithZero(s);
}

}  // namespace

TEST(Minimised, HiddenAndLowOnMemoryUntilRestoredOrMaximised) {
    auto run = prepare({.fakeLoader = true});
    auto s = startToPage(run);
    ASSERT_TRUE(IsWindow(s.hwnd)) << run.log();
    EXPECT_EQ(calls(run, 0, {"visible ", "memory "}), Calls{}) << "a window that opens normally stays as it is";

    struct Step {
        const char* what;
        WPARAM command;
        bool shown;  // what the web view is to be afterwards
    };
    const Step steps[] = {
        {"minimised", SC_MINIMIZE, false},
        {"restored", SC_RESTORE, true},
        {"maximised", SC_MAXIMIZE, true},
        {"minimised from maximised", SC_MINIMIZE, false},
        {"back to maximised", SC_RESTORE, true},
    };
    bool shown = true;
    for (const auto& step : steps) {
        size_t from = logLines(run).size();
        command(s.hwnd, step.command);
        ASSERT_EQ(IsIconic(s.hwnd) != 0, !step.shown) << step.what;
        // Hidden: visibility first, then memory, and no bounds for the empty client area. Shown
        // again: the other way round, then the bounds of the client area as it is now.
        Calls expect;
        if (step.shown != shown) expect = step.shown ? Calls{"visible 1", "memory 0"} : Calls{"visible 0", "memory 1"};
        if (step.shown) expect.push_back(boundsOfClient(s.hwnd));
        EXPECT_EQ(calls(run, from, visibility), expect) << step.what << "\n" << run.log();
        shown = step.shown;
    }
    closeWithZero(s);
}

TEST(Minimised, WhileTheWebViewStartsItStartsHidden) {
    auto run = prepare({.fakeLoader = true});
    // The controller's completion waits for the gate, so the window is minimised before it comes.
    std::string gate = run.folder + "\\gate";
    run.env[L"TOVU_FAKE_CONTROLLER_GATE"] = widen(gate);
    Started s{run.start()};
    ASSERT_TRUE(waitFor([&] { return windowFromLog(run) || !s.child.running(); })) << run.log();
    s.hwnd = windowFromLog(run);
    command(s.hwnd, SC_MINIMIZE);
    ASSERT_TRUE(IsIconic(s.hwnd));
    writeFile(gate, "");
    ASSERT_TRUE(waitFor([&] { return run.logHas("navigate " + tovu::pageUrl(run.page)); })) << run.log();
    expectHiddenUntilRestored(run, s);
}

namespace {

// Starts the run as a shortcut set to "minimised" does: through the start-up information.
Child startMinimised(const e2e::Run& run) {
    // The child takes this process's environment, changed for the run and put back afterwards.
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved;
    for (const auto& [name, value] : run.env) {
        wchar_t buf[32768];
        DWORD n = GetEnvironmentVariableW(name.c_str(), buf, 32768);
        saved.emplace_back(name, n ? std::optional<std::wstring>(std::wstring(buf, n)) : std::nullopt);
        SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }
    std::wstring exe = widen(run.exe), cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWMINNOACTIVE;
    PROCESS_INFORMATION pi{};
    Child child;
    if (CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, widen(run.folder).c_str(), &si,
                       &pi)) {
        CloseHandle(pi.hThread);
        child.process = pi.hProcess;
        child.pid = pi.dwProcessId;
    }
    for (const auto& [name, value] : saved) SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    return child;
}

}  // namespace

TEST(Minimised, StartedMinimisedFromAShortcutItStartsHidden) {
    auto run = prepare({.fakeLoader = true});
    Started s{startMinimised(run)};
    ASSERT_TRUE(s.child.process);
    ASSERT_TRUE(waitFor([&] { return run.log().find("navigate ") != std::string::npos || !s.child.running(); }))
        << run.log();
    s.hwnd = windowFromLog(run);
    EXPECT_TRUE(IsIconic(s.hwnd));
    expectHiddenUntilRestored(run, s);
}

namespace {

// The page's background colour as its style sheet declares it: "--paper: #rrggbb;".
std::string paperFromStyleSheet() {
    std::string css = readFile(dosPath(TOVU_STYLE_FILE));
    size_t at = css.find("--paper:");
    if (at == std::string::npos) return "no --paper in the style sheet";
    at = css.find('#', at);
    unsigned long rgb = std::stoul(css.substr(at + 1, 6), nullptr, 16);
    return "background 255 " + std::to_string(rgb >> 16) + " " + std::to_string((rgb >> 8) & 0xff) + " " +
           std::to_string(rgb & 0xff);
}

}  // namespace

TEST(AnApp, EverySettingOfABrowserTabIsOffOnACurrentRuntime) {
    auto run = prepare({.fakeLoader = true});
    auto s = startToPage(run);
    ASSERT_TRUE(IsWindow(s.hwnd)) << run.log();
    for (const char* line : {"contextmenus 0", "devtools 0", "statusbar 0", "accelerators 0", "externaldrop 0",
                             "listens navigations", "listens new windows"})
        EXPECT_TRUE(run.logHas(line)) << line << "\n" << run.log();
    // Opaque, in the page's own colour, and set before the page is asked for.
    auto lines = logLines(run);
    auto background = std::find(lines.begin(), lines.end(), paperFromStyleSheet());
    auto navigate =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("navigate ", 0) == 0; });
    EXPECT_TRUE(background < navigate) << paperFromStyleSheet() << "\n" << run.log();
    // Per monitor, as Wine makes every process and as the declarations leave it.
    EXPECT_TRUE(run.logHas("dpi awareness 2")) << run.log();
    EXPECT_EQ(run.log().find("slot "), std::string::npos) << "a slot the host never means to call\n" << run.log();
    closeWithZero(s);
}

TEST(AnApp, AnOldRuntimeStillOpensNavigatesAndHidesWhenMinimised) {
    auto run = prepare({.fakeLoader = true});
    run.env[L"TOVU_FAKE_OLD_RUNTIME"] = L"1";
    run.env[L"TOVU_FAKE_NAVIGATIONS"] = L"https://example.org/";
    auto s = startToPage(run);
    ASSERT_TRUE(IsWindow(s.hwnd)) << run.log();
    EXPECT_TRUE(run.logHas("navigate " + tovu::pageUrl(run.page))) << run.log();
    EXPECT_TRUE(run.logHas(boundsOfClient(s.hwnd))) << run.log();
    // What the oldest runtime has: the base settings and the navigation events.
    for (const char* line : {"contextmenus 0", "devtools 0", "statusbar 0"})
        EXPECT_TRUE(run.logHas(line)) << line << "\n" << run.log();
    EXPECT_TRUE(waitFor([&] { return run.logHas("navigation https://example.org/ cancelled"); }, 10s)) << run.log();
    for (const char* kind : {"accelerators ", "externaldrop ", "background ", "memory ", "slot "})
        EXPECT_EQ(run.log().find(kind), std::string::npos) << kind << "\n" << run.log();

    size_t from = logLines(run).size();
    command(s.hwnd, SC_MINIMIZE);
    EXPECT_EQ(calls(run, from, visibility), Calls{"visible 0"}) << run.log();
    from = logLines(run).size();
    command(s.hwnd, SC_RESTORE);
    EXPECT_EQ(calls(run, from, visibility), (Calls{"visible 1", boundsOfClient(s.hwnd)})) << run.log();
    closeWithZero(s);
}

TEST(AnApp, OnlyThePageItsFragmentsAndReloadsAreNavigatedToAndNothingOpensANewWindow) {
    auto run = prepare({.fakeLoader = true, .userName = "Gäste #1"});
    // The runtime spells the page's URL otherwise than the host asked for it.
    run.env[L"TOVU_FAKE_CANONICAL"] = L"1";
    run.env[L"TOVU_FAKE_EARLY_NAVIGATION"] = L"https://example.org/before";
    run.env[L"TOVU_FAKE_NAVIGATIONS"] =
        L"{page}#fokus {page} https://example.org/ {page}x file:///C:/windows/win.ini {page}#";
    run.env[L"TOVU_FAKE_NEW_WINDOW"] = L"https://example.org/neu";
    auto s = startToPage(run);
    ASSERT_TRUE(IsWindow(s.hwnd)) << run.log();
    ASSERT_TRUE(waitFor([&] { return run.log().find("new window ") != std::string::npos; }, 10s)) << run.log();

    std::string asked = tovu::pageUrl(run.page), page = asked;
    for (size_t i = 0; i + 2 < page.size(); ++i)
        if (page[i] == '%')
            for (size_t d : {i + 1, i + 2}) page[d] = static_cast<char>(tolower(page[d]));
    ASSERT_NE(page, asked) << "the test needs a URL with escapes";
    EXPECT_EQ(calls(run, 0, {"navigation ", "new window "}),
              (Calls{
                  "navigation https://example.org/before cancelled",  // before the host's own
                  "navigation " + page + " allowed",
                  "navigation " + page + "#fokus allowed",
                  "navigation " + page + " allowed",
                  "navigation https://example.org/ cancelled",
                  "navigation " + page + "x cancelled",
                  "navigation file:///C:/windows/win.ini cancelled",
                  "navigation " + page + "# allowed",
                  "new window https://example.org/neu handled",
              }))
        << run.log();
    closeWithZero(s);
}

TEST(Dpi, AChangeTakesTheSuggestedRectangleAndScalesTheMinimum) {
    HDC screen = GetDC(nullptr);
    int systemDpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(systemDpi, 96) << "the shared prefix runs at 100 %";
    auto run = prepare({.fakeLoader = true});
    // To 150 %, as Windows does when the window is dragged onto such a monitor.
    run.env[L"TOVU_FAKE_DPI_CHANGE"] = L"144 40 30 1240 1030";
    auto s = startToPage(run);
    ASSERT_TRUE(IsWindow(s.hwnd)) << run.log();
    ASSERT_TRUE(waitFor([&] { return run.logHas("dpi change sent"); }, 10s)) << run.log();

    RECT r{};
    GetWindowRect(s.hwnd, &r);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(outerSize(s.hwnd).cx, 1200);
    EXPECT_EQ(outerSize(s.hwnd).cy, 1000);
    EXPECT_TRUE(waitFor([&] { return run.logHas(boundsOfClient(s.hwnd)); }, 10s)) << run.log();

    // 380 × 570 at 100 % is 570 × 855 at 150 %.
    SetWindowPos(s.hwnd, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(outerSize(s.hwnd).cx, 570);
    EXPECT_EQ(outerSize(s.hwnd).cy, 855);
    EXPECT_TRUE(waitFor([&] { return run.logHas(boundsOfClient(s.hwnd)); }, 10s)) << run.log();
    closeWithZero(s);
}

namespace {

// The vtable slot of a virtual method, from its member pointer: in the C++ ABI of this toolchain
// that is one more than the slot's byte offset in the vtable.
template <class Method>
long slotOf(Method method) {
    struct {
        std::uintptr_t ptr;
        std::ptrdiff_t adjust;
    } raw;
    static_assert(sizeof raw == sizeof method);
    std::memcpy(&raw, &method, sizeof raw);
    if ((raw.ptr & 1) == 0) return -1;  // not virtual
    return static_cast<long>((raw.ptr - 1) / sizeof(void*));
}

}  // namespace

// Each slot the launcher calls, where the published order puts it (the numbers in webview2.hpp,
// checked against two public sources). A wrong one calls another method on users' machines, which
// no run with our own stand-in can notice: the stand-in is compiled from the same declarations.
TEST(Declarations, EverySlotTheLauncherCallsIsWhereThePublishedOrderPutsIt) {
    struct Case { const char* name; long slot, expect; };
#define AT(interface, method, slot) {#interface "::" #method, slotOf(&wv2::interface::method), slot}
    const Case cases[] = {
        AT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
        AT(ICoreWebView2Controller, put_IsVisible, 4),
        AT(ICoreWebView2Controller, put_Bounds, 6),
        AT(ICoreWebView2Controller, MoveFocus, 12),
        AT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
        AT(ICoreWebView2Controller, get_CoreWebView2, 25),
        AT(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27),
        AT(ICoreWebView2Controller4, put_AllowExternalDrop, 37),
        AT(ICoreWebView2, get_Settings, 3),
        AT(ICoreWebView2, Navigate, 5),
        AT(ICoreWebView2, add_NavigationStarting, 7),
        AT(ICoreWebView2, add_NewWindowRequested, 44),
        AT(ICoreWebView2, slot60, 60),
        AT(ICoreWebView2_19, put_MemoryUsageTargetLevel, 120),
        AT(ICoreWebView2Settings, put_IsStatusBarEnabled, 10),
        AT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12),
        AT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14),
        AT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled, 24),
        AT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3),
        AT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8),
        AT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6),
        AT(ICoreWebView2NavigationStartingEventHandler, Invoke, 3),
        AT(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 3),
        AT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3),
        AT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3),
        AT(ICoreWebView2Controller, Close, 24),
        AT(ICoreWebView2, add_ProcessFailed, 25),
        AT(ICoreWebView2, remove_ProcessFailed, 26),
        AT(ICoreWebView2, Reload, 31),
        AT(ICoreWebView2, get_BrowserProcessId, 37),
        AT(ICoreWebView2ProcessFailedEventHandler, Invoke, 3),
        AT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3),
        AT(ICoreWebView2Environment5, add_BrowserProcessExited, 12),
        AT(ICoreWebView2Environment5, remove_BrowserProcessExited, 13),
        AT(ICoreWebView2BrowserProcessExitedEventHandler, Invoke, 3),
        AT(ICoreWebView2BrowserProcessExitedEventArgs, get_BrowserProcessExitKind, 3),
        AT(ICoreWebView2BrowserProcessExitedEventArgs, get_BrowserProcessId, 4),
        // Environment5 continues the first interface: its own slots come after 3 to 11.
        AT(ICoreWebView2Environment5, CreateCoreWebView2Controller, 3),
    };
#undef AT
    for (const auto& c : cases) EXPECT_EQ(c.slot, c.expect) << c.name;

    // The ids, as their text: a digit wrong in a GUID's byte order is easy to miss.
    struct Id { const char* name; const GUID& iid; const char* expect; };
    const Id ids[] = {
        {"ProcessFailed handler", wv2::IID_ProcessFailedHandler, "{79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}"},
        {"ProcessFailed args", wv2::IID_ProcessFailedArgs, "{8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}"},
        {"Environment5", wv2::IID_Environment5, "{319E423D-E0D7-4B8D-9254-AE9475DE9B17}"},
        {"BrowserProcessExited handler", wv2::IID_BrowserProcessExitedHandler,
         "{FA504257-A216-4911-A860-FE8825712861}"},
        {"BrowserProcessExited args", wv2::IID_BrowserProcessExitedArgs, "{1F00663F-AF8C-4782-9CDD-DD01C52E34CB}"},
    };
    for (const auto& id : ids) {
        wchar_t text[40] = {};
        StringFromGUID2(id.iid, text, 40);
        EXPECT_EQ(narrow(text), id.expect) << id.name;
    }
    // COREWEBVIEW2_PROCESS_FAILED_KIND, as the host reads it.
    EXPECT_EQ(static_cast<int>(tovu::FailedProcess::browser), 0);
    EXPECT_EQ(static_cast<int>(tovu::FailedProcess::renderer), 1);
    EXPECT_EQ(static_cast<int>(tovu::FailedProcess::rendererUnresponsive), 2);
    EXPECT_EQ(static_cast<int>(tovu::FailedProcess::frameRenderer), 3);
    EXPECT_EQ(static_cast<int>(tovu::FailedProcess::gpu), 6);
    EXPECT_EQ(static_cast<int>(tovu::FailedProcess::unknown), 9);
    // Passed by value in one register, as the four bytes A, R, G, B.
    EXPECT_EQ(sizeof(wv2::Color), 4u);
}
