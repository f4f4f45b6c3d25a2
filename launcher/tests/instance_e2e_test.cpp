// One Tovu at a time, end to end under Wine: a second start beside a running Tovu brings that one's
// window to the front and ends; beside one that is still at its runtime question it ends quietly;
// a Tovu that is gone blocks nothing, and another program's window named "Tovu" fools nothing.
#include "e2e.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace harness;
using e2e::prepare;

namespace {

// Another program's window that looks like Tovu's: the same class name and title. It lives on a
// thread of its own that answers its messages, as a real program's window would.
class LookAlike {
public:
    explicit LookAlike(int show) {
        // Unmanaged, as Tovu's own windows are in these tests (e2e::prepare): Xvfb has no window manager.
        wchar_t path[MAX_PATH];
        std::wstring exe(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
        std::wstring key = L"Software\\Wine\\AppDefaults\\" + exe.substr(exe.find_last_of(L'\\') + 1) + L"\\X11 Driver";
        RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Managed", REG_SZ, L"N", sizeof L"N");
        thread_ = std::thread([this, show] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"webview";
            RegisterClassExW(&wc);
            HWND w = CreateWindowExW(0, L"webview", L"Tovu", WS_OVERLAPPEDWINDOW, 100, 100, 500, 400, nullptr, nullptr,
                                     wc.hInstance, nullptr);
            ShowWindow(w, show);
            threadId_ = GetCurrentThreadId();
            hwnd_ = w;
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            DestroyWindow(w);
        });
        waitFor([&] { return hwnd_.load() != nullptr; }, 10s);
    }
    ~LookAlike() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }

private:
    std::atomic<HWND> hwnd_{nullptr};
    std::thread thread_;
    DWORD threadId_ = 0;
};

// Lines of the stand-in loader's log that start so: both starts of a run write to the same log.
size_t count(const e2e::Run& run, const std::string& kind) {
    auto lines = e2e::logLines(run);
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(kind, 0) == 0; }));
}

// A second start of the same run's Tovu.exe must end by itself with zero, without being answered.
void expectSecondEndsWithZero(const e2e::Run& run, const char* what) {
    auto second = run.start();
    EXPECT_EQ(second.wait(15s), 0u) << what;
}

}  // namespace

// Run alone (RUN_SERIAL): which window is in front is one thing for the whole display.
TEST(OneTovu, ASecondStartBringsTheFirstWindowToTheFrontRestoredAndEnds) {
    auto run = prepare({.fakeLoader = true});
    auto first = e2e::startToPage(run);
    ASSERT_TRUE(IsWindow(first.hwnd)) << run.log();
    // Another program's window called "Tovu" lies over it, in front.
    LookAlike other(SW_SHOWNORMAL);

    struct Case {
        const char* what;
        std::vector<WPARAM> before;  // window commands given to the first before the second start
        bool maximised;              // how it is to come back
    };
    const Case cases[] = {
        {"behind another window", {}, false},
        {"minimised", {SC_MINIMIZE}, false},
        {"minimised from maximised", {SC_MAXIMIZE, SC_MINIMIZE}, true},
    };
    for (const auto& c : cases) {
        for (WPARAM command : c.before) e2e::command(first.hwnd, command);
        SetForegroundWindow(other.hwnd());
        ASSERT_TRUE(waitFor([&] { return GetForegroundWindow() == other.hwnd(); }, 10s)) << c.what;
        // An old page on disk: the second start still refreshes it before it looks for the first.
        writeFile(run.page, "old");

        expectSecondEndsWithZero(run, c.what);
        EXPECT_TRUE(readFile(run.page) == e2e::carriedPage()) << c.what;
        EXPECT_FALSE(IsIconic(first.hwnd)) << c.what;
        EXPECT_EQ(IsZoomed(first.hwnd) != 0, c.maximised) << c.what;
        EXPECT_EQ(GetForegroundWindow(), first.hwnd) << c.what;
        // No runtime check, no second web view: the one version query and environment are the first's.
        EXPECT_EQ(count(run, "version "), 1u) << c.what << "\n" << run.log();
        EXPECT_EQ(count(run, "environment "), 1u) << c.what << "\n" << run.log();
        ASSERT_TRUE(first.child.running()) << c.what;
        if (c.maximised) e2e::command(first.hwnd, SC_RESTORE);
    }
    e2e::closeWithZero(first);
}

TEST(OneTovu, BesideOneAtItsRuntimeQuestionASecondStartEndsQuietly) {
    auto run = prepare();  // no loader: the first asks about the runtime
    auto first = run.start();
    auto question = e2e::waitForBox(first);
    ASSERT_TRUE(question.hwnd);
    // Another program's minimised window called "Tovu" is not taken for the first's.
    LookAlike other(SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(IsIconic(other.hwnd()));

    // Ends by itself: a question of its own would keep it waiting for an answer.
    expectSecondEndsWithZero(run, "at the question");
    EXPECT_TRUE(IsIconic(other.hwnd()));
    EXPECT_TRUE(IsWindow(question.hwnd));
    EXPECT_EQ(windowsOf(first.pid, L"#32770").size(), 1u);

    press(question.hwnd, VK_ESCAPE);
    EXPECT_EQ(first.wait(30s), 0u);
}

TEST(OneTovu, ATovuThatIsGoneBlocksNoStartAndALookAlikeFoolsNone) {
    // Another program's window called "Tovu", there while no Tovu runs.
    LookAlike other(SW_SHOWNOACTIVATE);
    enum class End { closed, killed, browser };
    struct Case { const char* what; End end; };
    const Case cases[] = {{"closed", End::closed}, {"killed", End::killed}, {"handed to the browser", End::browser}};
    for (const auto& c : cases) {
        auto run = prepare({.fakeLoader = c.end != End::browser});
        e2e::recordShellOpens(run);
        auto first = run.start();
        if (c.end == End::browser) {
            auto question = e2e::waitForBox(first);
            ASSERT_TRUE(question.hwnd) << c.what;
            e2e::pressEnter(question);  // Nein: the page goes to the browser
            ASSERT_EQ(first.wait(30s), 0u) << c.what;
            ASSERT_TRUE(waitFor([&] { return !e2e::shellLog(run).empty(); })) << c.what;
            // The runtime is there now, for the next start.
            CopyFileW(widen(dosPath(TOVU_FAKE_LOADER)).c_str(), widen(run.folder + "\\bin\\WebView2Loader.dll").c_str(),
                      FALSE);
        } else {
            ASSERT_TRUE(waitFor([&] { return count(run, "navigate ") == 1; })) << c.what << "\n" << run.log();
            if (c.end == End::closed) {
                PostMessageW(e2e::windowFromLog(run), WM_CLOSE, 0, 0);
                ASSERT_EQ(first.wait(30s), 0u) << c.what;
            } else {
                TerminateProcess(first.process, 9);
                ASSERT_EQ(first.wait(30s), 9u) << c.what;
            }
        }
        size_t navigated = count(run, "navigate ");
        auto next = run.start();
        HWND window = waitForWindow(next, L"webview");
        ASSERT_TRUE(window) << c.what << "\n" << run.log();
        EXPECT_TRUE(waitFor([&] { return count(run, "navigate ") == navigated + 1; })) << c.what << "\n" << run.log();
        EXPECT_NE(window, other.hwnd());
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(next.wait(30s), 0u) << c.what;
    }
}

TEST(OneTovu, StartedWhileTheFirstClosesItOpensOnceTheFirstHasEnded) {
    auto run = prepare({.fakeLoader = true});
    auto first = e2e::startToPage(run);
    ASSERT_TRUE(IsWindow(first.hwnd)) << run.log();
    // A closing Tovu hides its window at once and ends a moment later: hidden here, ended below.
    ShowWindow(first.hwnd, SW_HIDE);
    writeFile(run.page, "old");
    auto second = run.start();
    // Refreshed: the second start is at its check now.
    ASSERT_TRUE(waitFor([&] { return readFile(run.page) == e2e::carriedPage(); }, 30s));
    // While the first is there, it neither opens a window nor gives up.
    EXPECT_FALSE(waitFor([&] { return !windowsOf(second.pid, L"webview").empty() || !second.running(); }, 1s));
    EXPECT_EQ(count(run, "version "), 1u) << run.log();

    PostMessageW(first.hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.child.wait(30s), 0u);
    HWND window = waitForWindow(second, L"webview");
    ASSERT_TRUE(window) << run.log();
    EXPECT_TRUE(waitFor([&] { return count(run, "navigate ") == 2; })) << run.log();
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(second.wait(30s), 0u);
}
