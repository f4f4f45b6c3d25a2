// Tovu.exe through a long day, end to end under Wine with the stand-in loader: the web view's
// processes failing and being brought back by their kind, closing and the end of a session that
// keep what the page saved, and error dialogs that name the step that failed.
#include "core.hpp"
#include "e2e.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace harness;
using e2e::boundsOfClient;
using e2e::calls;
using e2e::closeWithZero;
using e2e::command;
using e2e::logLines;
using e2e::prepare;
using e2e::Started;
using e2e::startToPage;

namespace {

using Lines = std::vector<std::string>;

size_t countStarting(const Lines& lines, const std::string& prefix, size_t from = 0) {
    return static_cast<size_t>(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())),
                                             lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Where the line is in the log, or the log's length when it is not there.
size_t indexOf(const Lines& lines, const std::string& line, size_t from = 0) {
    auto at = std::find(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(), line);
    return static_cast<size_t>(at - lines.begin());
}

size_t failuresHandled(const e2e::Run& run) {
    Lines lines = logLines(run);
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("process failed ", 0) == 0 && l.ends_with(" returned");
    }));
}

// A new environment and controller for the same window with the same options and profile folder,
// set up as the first: settings, handlers, background, bounds; then the page again. Nothing of it
// ran inside the event's own call, and the dead web view was not called again.
void expectRebuiltAfterTheEvent(const e2e::Run& run, HWND hwnd) {
    Lines lines = logLines(run);
    size_t raised = indexOf(lines, "process failed 0 raised"), returned = indexOf(lines, "process failed 0 returned");
    ASSERT_LT(returned, lines.size()) << run.log();
    for (size_t i = raised; i < returned; ++i)
        EXPECT_TRUE(lines[i].rfind("environment ", 0) != 0 && lines[i].rfind("controller ", 0) != 0)
            << "inside the event's call: " << lines[i];

    auto environments = calls(run, 0, {"environment "});
    ASSERT_EQ(environments.size(), 2u) << run.log();
    EXPECT_EQ(environments[0], environments[1]);
    EXPECT_EQ(environments[1], "environment installed " + run.app + "\\Profil");
    auto controllers = calls(run, 0, {"controller "});
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(hwnd)));
    std::string window = "controller " + std::string(text);
    EXPECT_EQ(std::count(controllers.begin(), controllers.end(), window), 2) << run.log();

    std::string page = tovu::pageUrl(run.page);
    for (const std::string& line :
         {std::string("contextmenus 0"), std::string("devtools 0"), std::string("statusbar 0"),
          std::string("accelerators 0"), std::string("externaldrop 0"), std::string("listens navigations"),
          std::string("listens new windows"), std::string("listens process failures"),
          std::string("listens browser exits"), boundsOfClient(hwnd), "navigate " + page,
          "navigation " + page + " allowed"})
        EXPECT_LT(indexOf(lines, line, returned), lines.size()) << "not again: " << line << "\n" << run.log();
    EXPECT_EQ(countStarting(lines, "background ", returned), 1u) << run.log();
    EXPECT_EQ(countStarting(lines, "after exit "), 0u) << "the dead web view was called\n" << run.log();
    EXPECT_EQ(countStarting(lines, "released too often"), 0u) << run.log();
    EXPECT_EQ(countStarting(lines, "reload"), 0u) << run.log();
}

}  // namespace

TEST(ProcessFailed, EachKindIsAnsweredAsItNeeds) {
    struct Case {
        const char* what;
        const wchar_t* kinds;  // raised one after another once the page has loaded
        size_t reloads;
        bool rebuilt;
    };
    const Case cases[] = {
        {"browser process exited", L"0", 0, true},
        {"render process exited", L"1", 1, false},
        {"frame render process exited", L"3", 1, false},
        {"render process unresponsive, reported three times", L"2 2 2", 1, false},
        {"utility process exited", L"4", 0, false},
        {"sandbox helper exited", L"5", 0, false},
        {"GPU process exited", L"6", 0, false},
        {"PPAPI plugin exited", L"7", 0, false},
        {"PPAPI broker exited", L"8", 0, false},
        {"unknown process exited", L"9", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = prepare({.fakeLoader = true});
        run.env[L"TOVU_FAKE_PROCESS_FAILED"] = c.kinds;
        size_t raised = (std::wstring(c.kinds).size() + 1) / 2;
        auto s = startToPage(run);
        ASSERT_TRUE(IsWindow(s.hwnd)) << run.log();
        ASSERT_TRUE(waitFor([&] { return failuresHandled(run) == raised || !s.child.running(); })) << run.log();
        if (c.rebuilt) {
            // The page's navigation event comes a moment after Navigate: wait for that, the last step.
            ASSERT_TRUE(waitFor([&] { return countStarting(logLines(run), "navigation ") == 2 || !s.child.running(); }))
                << run.log();
            expectRebuiltAfterTheEvent(run, s.hwnd);
        } else {
            // Posted after the events: whatever the host posted while it handled them comes first.
            PostMessageW(s.hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            ASSERT_TRUE(waitFor([&] { return run.logHas("visible 0") || !s.child.running(); })) << run.log();
            Lines lines = logLines(run);
            EXPECT_EQ(countStarting(lines, "reload"), c.reloads) << run.log();
            EXPECT_EQ(countStarting(lines, "environment "), 1u) << run.log();
            EXPECT_EQ(countStarting(lines, "navigate "), 1u) << run.log();
        }
        closeWithZero(s);
    }
}

TEST(ProcessFailed, ABrowserExitWhileMinimisedComesBackHiddenAndLowOnMemory) {
    auto run = prepare({.fakeLoader = true});
    std::string gate = run.folder + "\\gate";
    run.env[L"TOVU_FAKE_PROCESS_FAILED"] = L"0";
    run.env[L"TOVU_FAKE_PROCESS_FAILED_GATE"] = widen(gate);
    auto s = startToPage(run);
    ASSERT_TRUE(IsWindow(s.hwnd)) << run.log();
    command(s.hwnd, SC_MINIMIZE);
    ASSERT_TRUE(IsIconic(s.hwnd));
    writeFile(gate, "");
    ASSERT_TRUE(waitFor([&] { return countStarting(logLines(run), "navigate ") == 2 || !s.child.running(); }))
        << run.log();

    Lines lines = logLines(run);
    size_t rebuilt = indexOf(lines, "process failed 0 returned");
    const std::initializer_list<std::string> visibility{"visible ", "memory ", "bounds "};
    EXPECT_EQ(calls(run, rebuilt, visibility), (Lines{"visible 0", "memory 1"})) << run.log();
    size_t from = logLines(run).size();
    command(s.hwnd, SC_RESTORE);
    EXPECT_EQ(calls(run, from, visibility), (Lines{"visible 1", "memory 0", boundsOfClient(s.hwnd)})) << run.log();
    closeWithZero(s);
}

// The runtime ends its processes at WM_QUERYENDSESSION, and one made then fails (0x80070270, the
// window station is shutting down): a browser exit as the session ends is no cause for a rebuild,
// nor for the error dialog, unless the session goes on after all.
TEST(ProcessFailed, ABrowserExitAsTheSessionEndsIsAnsweredOnlyIfTheSessionGoesOn) {
    struct Case {
        const char* what;
        BOOL ends;            // WM_ENDSESSION's wParam
        size_t environments;  // made in all
    };
    const Case cases[] = {
        {"the session ends", TRUE, 1},
        {"the end is cancelled", FALSE, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = prepare({.fakeLoader = true});
        std::string gate = run.folder + "\\gate";
        run.env[L"TOVU_FAKE_PROCESS_FAILED"] = L"0";
        run.env[L"TOVU_FAKE_PROCESS_FAILED_GATE"] = widen(gate);
        // A new environment cannot be made while the session ends.
        if (c.ends) run.env[L"TOVU_FAKE_ENV_FAIL_FROM"] = L"2";
        auto s = startToPage(run);
        ASSERT_TRUE(IsWindow(s.hwnd)) << run.log();
        DWORD_PTR agreed = 0, ignored = 0;
        SendMessageTimeoutW(s.hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &agreed);
        EXPECT_EQ(agreed, static_cast<DWORD_PTR>(TRUE));
        writeFile(gate, "");
        ASSERT_TRUE(waitFor([&] { return failuresHandled(run) == 1 || !s.child.running(); })) << run.log();
        // Posted after the event: whatever the host posted while it handled it comes first.
        PostMessageW(s.hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        ASSERT_TRUE(waitFor([&] { return IsIconic(s.hwnd) || !s.child.running(); })) << run.log();
        EXPECT_EQ(countStarting(logLines(run), "environment "), 1u) << "rebuilt as the session ends\n" << run.log();

        SendMessageTimeoutW(s.hwnd, WM_ENDSESSION, c.ends, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &ignored);
        if (c.ends) {
            EXPECT_EQ(s.child.wait(30s), 0u);
        } else {
            ASSERT_TRUE(waitFor([&] { return countStarting(logLines(run), "navigation ") == 2 || !s.child.running(); }))
                << run.log();
            closeWithZero(s);
        }
        EXPECT_EQ(countStarting(logLines(run), "environment "), c.environments) << run.log();
    }
}

TEST(ProcessFailed, WhenTheWebViewCannotBeBroughtBackTheDialogSaysWhyAndTovuEndsWithOne) {
    struct Case {
        const char* what;
        EnvChanges env;
        std::string line;     // the dialog's second line
        size_t environments;  // made before the end
    };
    const Case cases[] = {
        {"a fourth browser exit within ten minutes",
         {{L"TOVU_FAKE_PROCESS_FAILED", L"0"}, {L"TOVU_FAKE_PROCESS_FAILED_LOADS", L"4"}},
         "ProcessFailed: kind 0, after 3 recoveries within 10 minutes", 4},
        {"a rebuild whose environment cannot be made",
         {{L"TOVU_FAKE_PROCESS_FAILED", L"0"}, {L"TOVU_FAKE_ENV_FAIL_FROM", L"2"}},
         "CreateCoreWebView2EnvironmentWithOptions: 0x80004005", 2},
        {"a controller that cannot be made at the start", {{L"TOVU_FAKE_CONTROLLER_FAIL", L"0x8007139F"}},
         "CreateCoreWebView2Controller: 0x8007139F", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = prepare({.fakeLoader = true});
        for (const auto& [name, value] : c.env) run.env[name] = value;
        auto child = run.start();
        auto box = e2e::waitForBox(child);
        ASSERT_TRUE(box.hwnd) << "no dialog\n" << run.log();
        EXPECT_EQ(box.dialog.title, "Tovu");
        EXPECT_EQ(box.dialog.text, "Das Anwendungsfenster konnte nicht geöffnet werden.\n" + c.line);
        EXPECT_EQ(box.dialog.buttons, std::vector<std::string>{"OK"});
        EXPECT_TRUE(box.dialog.hasIcon);
        e2e::pressEnter(box);
        EXPECT_EQ(child.wait(), 1u);
        EXPECT_EQ(countStarting(logLines(run), "environment "), c.environments) << run.log();
    }
}

TEST(Closing, TheWebViewIsClosedAndItsBrowserProcessGivenItsTimeBeforeTovuEnds) {
    // Logging off: WM_QUERYENDSESSION, then WM_ENDSESSION(TRUE).
    enum How { byClose, byLogOff, byCloseThenLogOff };
    struct Case {
        const char* what;
        How how;
        const wchar_t* exit;  // when the browser process exits after Close: milliseconds, or never
        bool oldRuntime;      // without Environment5 and its exit event
    };
    const Case cases[] = {
        {"closed, the browser exits after 200 ms", byClose, L"200", false},
        {"closed, the browser never exits", byClose, L"never", false},
        {"logging off, the browser exits after 200 ms", byLogOff, L"200", false},
        {"logging off, the browser never exits", byLogOff, L"never", false},
        {"logging off while a close waits, the browser never exits", byCloseThenLogOff, L"never", false},
        {"closed on a runtime that reports no exit", byClose, L"never", true},
    };
    const auto bound = 2000ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = prepare({.fakeLoader = true});
        run.env[L"TOVU_FAKE_BROWSER_EXIT"] = c.exit;
        if (c.oldRuntime) run.env[L"TOVU_FAKE_OLD_RUNTIME"] = L"1";
        auto s = startToPage(run);
        ASSERT_TRUE(IsWindow(s.hwnd)) << run.log();
        if (!c.oldRuntime) ASSERT_TRUE(waitFor([&] { return run.logHas("listens browser exits"); }, 30s)) << run.log();

        auto asked = Clock::now();
        // Logging off: the messages are sent from a thread of their own, since each waits for
        // its answer while this one watches the window.
        struct Answer {
            DWORD_PTR agreed = 0;
            BOOL ended = FALSE;
            bool closed = false, exited = false;  // what the log held when WM_ENDSESSION returned
            Clock::duration returned{};
        } answer;
        std::thread session;
        if (c.how != byLogOff) PostMessageW(s.hwnd, WM_CLOSE, 0, 0);
        if (c.how != byClose) {
            session = std::thread([&] {
                if (c.how == byCloseThenLogOff) waitFor([&] { return run.logHas("close") || !s.child.running(); }, 30s);
                DWORD_PTR ignored = 0;
                SendMessageTimeoutW(s.hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000,
                                    &answer.agreed);
                answer.ended = SendMessageTimeoutW(s.hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000,
                                                   &ignored) != 0;
                answer.returned = Clock::now() - asked;
                answer.closed = run.logHas("close");
                answer.exited = run.logHas("browser exit raised");
            });
        }
        // The host's part ends where it destroys the window, which Wine hides at once; Wine then
        // waits up to two seconds of its own for a window manager that Xvfb does not have.
        waitFor([&] { return !IsWindowVisible(s.hwnd) || !s.child.running(); }, 30s);
        auto took = Clock::now() - asked;
        EXPECT_EQ(s.child.wait(30s), 0u);
        bool exits = std::wstring(c.exit) != L"never";
        if (session.joinable()) {
            session.join();
            EXPECT_EQ(answer.agreed, static_cast<DWORD_PTR>(TRUE));
            EXPECT_TRUE(answer.ended);
            // Windows may end the process as soon as WM_ENDSESSION returns: the wait is inside it.
            EXPECT_TRUE(answer.closed) << run.log();
            if (exits) EXPECT_TRUE(answer.exited) << run.log();
            else EXPECT_GE(answer.returned, bound - 50ms);
        }

        Lines lines = logLines(run);
        size_t closed = indexOf(lines, "close");
        ASSERT_LT(closed, lines.size()) << "the web view was not closed\n" << run.log();
        EXPECT_EQ(countStarting(lines, "released too often"), 0u) << run.log();
        if (exits) {
            // Ended on the event, after it, and not at the bound: the exit is in the log only when
            // Tovu was still there to be told.
            size_t exited = indexOf(lines, "browser exit raised");
            EXPECT_LT(exited, lines.size()) << "ended before the browser process exited\n" << run.log();
            EXPECT_LT(closed, exited) << run.log();
            EXPECT_LT(took, bound);
        } else if (!c.oldRuntime) {
            EXPECT_GE(took, bound - 50ms) << "ended before the browser process had its time";
        } else {
            EXPECT_LT(took, bound) << "nothing to wait for, and no wait";
        }
    }
}
