// Tovu.exe through a long day, end to end under Wine with the stand-in loader: the web view's
// processes failing, hanging and being brought back, closing and the end of a session that keep
// what the page saved, and error dialogs that name the step that failed. Rows that wait for time
// to pass each run a Tovu of their own, all at once.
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
using e2e::windowFromLog;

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


// Every row's Tovu started at once, each then waited for until it has asked for the page.
std::vector<Started> startAll(const std::vector<e2e::Run>& runs) {
    std::vector<Started> all;
    for (const auto& run : runs) all.push_back(Started{run.start()});
    for (size_t i = 0; i < runs.size(); ++i) {
        waitFor([&] { return runs[i].logHas("navigate " + tovu::pageUrl(runs[i].page)) || !all[i].child.running(); });
        all[i].hwnd = windowFromLog(runs[i]);
    }
    return all;
}

template <class Case, class F>
std::vector<e2e::Run> runsFor(const Case& cases, F setUp) {
    std::vector<e2e::Run> runs;
    for (const auto& c : cases) {
        auto run = prepare({.fakeLoader = true, .tag = std::to_string(runs.size())});
        setUp(run, c);
        runs.push_back(std::move(run));
    }
    return runs;
}

// Every row's Tovu set up by `setUp` and started at once; `check` then sees each row whose window
// showed the page. Whether it did is read for all rows at once: a row that ends by itself may be
// gone by the time the rows before it have been checked.
template <class Cases, class SetUp, class Check>
void forEachRow(const Cases& cases, SetUp setUp, Check check) {
    auto runs = runsFor(cases, setUp);
    auto started = startAll(runs);
    std::vector<bool> shown;
    for (const auto& s : started) shown.push_back(IsWindow(s.hwnd));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        ASSERT_TRUE(shown[i]) << runs[i].log();
        check(cases[i], runs[i], started[i]);
    }
}

// A browser crash, its exit event before ProcessFailed, raised once the test writes the returned file.
std::string crashAtGate(e2e::Run& run) {
    std::string gate = run.folder + "\\gate";
    run.env[L"TOVU_FAKE_PROCESS_FAILED"] = L"0";
    run.env[L"TOVU_FAKE_PROCESS_FAILED_GATE"] = widen(gate);
    run.env[L"TOVU_FAKE_CRASH_EXIT"] = L"before";
    return gate;
}

bool noDialog(const Started& s) { return windowsOf(s.child.pid, L"#32770").empty(); }

// Posted after what the host posted itself: once it is answered, so is everything before it.
void flush(const Started& s) {
    PostMessageW(s.hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    waitFor([&] { return IsIconic(s.hwnd) || !s.child.running(); });
}

// A process that never runs and ends only when it is ended: a browser process to wait on.
struct Standing {
    PROCESS_INFORMATION pi{};
    Standing() {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        std::wstring exe = widen(dosPath(TOVU_FAKE_SETUP));
        CreateProcessW(exe.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi);
    }
    ~Standing() {
        if (!pi.hProcess) return;
        TerminateProcess(pi.hProcess, 0);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    void end() { TerminateProcess(pi.hProcess, 0); }
};

// A line of the test's own in the stand-in's log, to place what the test did among what it logged.
void mark(const e2e::Run& run, const std::string& line) {
    HANDLE f = CreateFileW(widen(run.loaderLog).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
}

// Where the n-th environment (from 0) was asked for in the log, or the log's length.
size_t environmentAt(const Lines& lines, size_t n) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("environment ", 0) == 0 && n-- == 0) return i;
    return lines.size();
}

}  // namespace

TEST(ProcessFailed, EachKindIsAnsweredAsItNeeds) {
    struct Case {
        const char* what;
        const wchar_t* kinds;  // raised one after another once the page has loaded
        size_t reloads;
    };
    const std::vector<Case> cases = {
        {"render process exited", L"1", 1},
        {"frame render process exited", L"3", 1},
        {"render process unresponsive, reported three times at once", L"2 2 2", 0},
        {"utility process exited", L"4", 0},
        {"sandbox helper exited", L"5", 0},
        {"GPU process exited", L"6", 0},
        {"PPAPI plugin exited", L"7", 0},
        {"PPAPI broker exited", L"8", 0},
        {"unknown process exited", L"9", 0},
    };
    auto setUp = [](e2e::Run& run, const Case& c) { run.env[L"TOVU_FAKE_PROCESS_FAILED"] = c.kinds; };
    forEachRow(cases, setUp, [&](const auto& c, e2e::Run& run, Started& s) {
        size_t raised = (std::wstring(c.kinds).size() + 1) / 2;
        ASSERT_TRUE(waitFor([&] { return failuresHandled(run) == raised || !s.child.running(); })) << run.log();
        flush(s);
        Lines lines = logLines(run);
        EXPECT_EQ(countStarting(lines, "reload"), c.reloads) << run.log();
        EXPECT_EQ(countStarting(lines, "environment "), 1u) << run.log();
        EXPECT_EQ(countStarting(lines, "navigate "), 1u) << run.log();
        closeWithZero(s);
    });
}

TEST(ProcessFailed, ABrowserExitWhileMinimisedComesBackHiddenAndLowOnMemory) {
    auto run = prepare({.fakeLoader = true});
    std::string gate = crashAtGate(run);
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

// Reported about every 15 s while it lasts, also when the system is only busy: a reload only once
// it has lasted 10 s, a rebuild only if the reports go on 30 s after that, and never the end of Tovu.
TEST(Unresponsive, ActedOnOnlyOnceItHasLastedAndNeverTheEndOfTovu) {
    struct Case {
        const char* what;
        const wchar_t* reports;  // how many, how far apart, how many spells, how quiet between them
        size_t reloads, environments;
    };
    const std::vector<Case> cases = {
        {"one report", L"1 0", 0, 1},
        {"two reports 10 s apart", L"2 10400", 1, 1},
        {"reports that go on 30 s after the reload", L"9 5200", 1, 2},
        {"four spells within ten minutes", L"2 10400 4 31000", 4, 1},
    };
    auto setUp = [](e2e::Run& run, const Case& c) { run.env[L"TOVU_FAKE_UNRESPONSIVE"] = c.reports; };
    forEachRow(cases, setUp, [&](const auto& c, e2e::Run& run, Started& s) {
        ASSERT_TRUE(waitFor([&] { return run.logHas("unresponsive reports done") || !s.child.running(); }, 200s))
            << run.log();
        if (c.environments > 1) {
            ASSERT_TRUE(waitFor([&] { return countStarting(logLines(run), "navigation ") == 2 || !s.child.running(); }))
                << run.log();
        }
        flush(s);
        Lines lines = logLines(run);
        EXPECT_TRUE(s.child.running());
        EXPECT_TRUE(noDialog(s));
        EXPECT_EQ(countStarting(lines, "reload"), c.reloads) << run.log();
        EXPECT_EQ(countStarting(lines, "environment "), c.environments) << run.log();
        // The hung web view was closed before the new one was made: that ends its renderer.
        if (c.environments > 1) {
            size_t second = indexOf(lines, "environment installed " + run.app + "\\Profil", indexOf(lines, "reload"));
            EXPECT_LT(indexOf(lines, "close"), second) << run.log();
            EXPECT_EQ(countStarting(lines, "after exit "), 0u) << run.log();
        }
        closeWithZero(s);
    });
}

// Where the environment reports no exit, the hung browser's process is watched: the rebuild waits
// for it to end, up to 2 s after the hung web view's close.
TEST(Unresponsive, WithoutEnvironment5TheRebuildWaitsForTheHungBrowsersProcess) {
    struct Case {
        const char* what;
        bool ends;  // the test ends the browser's process a second after the close, or never
    };
    const Case cases[] = {
        {"the process ends a second after the close", true},
        {"the process lives on", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = prepare({.fakeLoader = true});
        Standing browser;
        run.env[L"TOVU_FAKE_OLD_RUNTIME"] = L"1";
        run.env[L"TOVU_FAKE_BROWSER_PID"] = std::to_wstring(browser.pi.dwProcessId);
        run.env[L"TOVU_FAKE_UNRESPONSIVE"] = L"9 5200";
        auto s = startToPage(run);
        ASSERT_TRUE(IsWindow(s.hwnd)) << run.log();
        ASSERT_TRUE(waitFor([&] { return run.logHas("close") || !s.child.running(); }, 200s)) << run.log();
        auto closed = Clock::now();
        auto rebuilt = [&] { return environmentAt(logLines(run), 1) < logLines(run).size() || !s.child.running(); };
        if (c.ends) {
            EXPECT_FALSE(waitFor(rebuilt, 1s)) << "rebuilt while the hung browser still ran\n" << run.log();
            mark(run, "test ends the browser");
            browser.end();
        }
        ASSERT_TRUE(waitFor(rebuilt, 30s)) << run.log();
        auto took = Clock::now() - closed;
        ASSERT_TRUE(waitFor([&] { return countStarting(logLines(run), "navigation ") == 2 || !s.child.running(); }))
            << run.log();
        Lines lines = logLines(run);
        if (c.ends) {
            EXPECT_LT(indexOf(lines, "test ends the browser"), environmentAt(lines, 1)) << run.log();
        } else {
            EXPECT_GE(took, 1500ms) << "did not wait for the hung browser";
        }
        EXPECT_EQ(countStarting(lines, "after exit "), 0u) << run.log();
        EXPECT_TRUE(noDialog(s));
        closeWithZero(s);
    }
}

// Microsoft does not promise the order of ProcessFailed and BrowserProcessExited; a new environment
// made before the old browser has gone may attach to it. The rebuild waits for the later of the two,
// at most 2 s, and the rebuilt web view's close waits for its own browser.
TEST(BrowserCrash, RebuiltOnceTheOldBrowserHasGoneAndTheNextCloseWaits) {
    struct Case {
        const char* what;
        const wchar_t* exit;  // BrowserProcessExited before ProcessFailed, after it, or never
    };
    const std::vector<Case> cases = {
        {"the exit reported before the failure", L"before"},
        {"the exit reported after the failure", L"after"},
        {"no exit reported", L"never"},
    };
    auto setUp = [](e2e::Run& run, const Case& c) {
        run.env[L"TOVU_FAKE_PROCESS_FAILED"] = L"0";
        run.env[L"TOVU_FAKE_CRASH_EXIT"] = c.exit;
        run.env[L"TOVU_FAKE_BROWSER_EXIT"] = L"300";
    };
    forEachRow(cases, setUp, [&](const auto& c, e2e::Run& run, Started& s) {
        ASSERT_TRUE(waitFor([&] { return countStarting(logLines(run), "navigation ") == 2 || !s.child.running(); }))
            << run.log();
        expectRebuiltAfterTheEvent(run, s.hwnd);
        Lines lines = logLines(run);
        size_t exited = indexOf(lines, "browser exit raised");
        size_t rebuilt = indexOf(lines, "environment installed " + run.app + "\\Profil", indexOf(lines, "listens process failures"));
        if (std::wstring(c.exit) != L"never") {
            EXPECT_LT(exited, rebuilt) << "made before the old browser had gone\n" << run.log();
        }
        EXPECT_TRUE(noDialog(s));

        auto asked = Clock::now();
        PostMessageW(s.hwnd, WM_CLOSE, 0, 0);
        waitFor([&] { return countStarting(logLines(run), "let go of the environment") == 2 || !s.child.running(); }, 30s);
        auto took = Clock::now() - asked;
        EXPECT_EQ(s.child.wait(30s), 0u);
        lines = logLines(run);
        EXPECT_LT(indexOf(lines, "close"), indexOf(lines, "browser exit raised", indexOf(lines, "close"))) << run.log();
        EXPECT_GE(took, 250ms) << "did not wait for the new browser";
        EXPECT_LT(took, 2000ms);
    });
}

// A browser that exits with no ProcessFailed after it (a normal exit, or a report lost) leaves a
// blank window unless its exit alone brings the rebuild.
TEST(BrowserCrash, ABrowserExitWithNoFailureReportedIsRebuiltToo) {
    auto run = prepare({.fakeLoader = true});
    run.env[L"TOVU_FAKE_PROCESS_FAILED"] = L"exit";
    auto s = startToPage(run);
    ASSERT_TRUE(IsWindow(s.hwnd)) << run.log();
    ASSERT_TRUE(waitFor([&] { return countStarting(logLines(run), "navigation ") == 2 || !s.child.running(); }, 30s))
        << run.log();
    Lines lines = logLines(run);
    EXPECT_LT(indexOf(lines, "browser exits alone"), environmentAt(lines, 1)) << run.log();
    EXPECT_EQ(countStarting(lines, "environment "), 2u) << run.log();
    EXPECT_EQ(countStarting(lines, "after exit "), 0u) << "the dead web view was called\n" << run.log();
    EXPECT_TRUE(noDialog(s));
    closeWithZero(s);
}

TEST(Closing, HidesAtOnceAndEndsAtTheBrowsersExitOrTheBound) {
    // Logging off: WM_QUERYENDSESSION, then WM_ENDSESSION(TRUE).
    enum How { byClose, byLogOff, byCloseThenLogOff };
    struct Case {
        const char* what;
        How how;
        bool exits;         // the browser process exits 200 ms after the close, or never
        bool processOnly;   // a runtime without Environment5: the host waits on the browser's process
    };
    const Case cases[] = {
        {"closed, the browser exits after 200 ms", byClose, true, false},
        {"closed, the browser never exits", byClose, false, false},
        {"logging off, the browser exits after 200 ms", byLogOff, true, false},
        {"logging off, the browser never exits", byLogOff, false, false},
        {"logging off while a close waits, the browser never exits", byCloseThenLogOff, false, false},
        {"closed without Environment5, the browser's process ends after 200 ms", byClose, true, true},
        {"closed without Environment5, the browser's process lives on", byClose, false, true},
    };
    const auto bound = 2000ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = prepare({.fakeLoader = true});
        Standing browser;
        run.env[L"TOVU_FAKE_BROWSER_EXIT"] = c.exits && !c.processOnly ? L"200" : L"never";
        if (c.processOnly) {
            run.env[L"TOVU_FAKE_OLD_RUNTIME"] = L"1";
            run.env[L"TOVU_FAKE_BROWSER_PID"] = std::to_wstring(browser.pi.dwProcessId);
        }
        auto s = startToPage(run);
        ASSERT_TRUE(IsWindow(s.hwnd)) << run.log();
        if (!c.processOnly) {
            ASSERT_TRUE(waitFor([&] { return run.logHas("listens browser exits"); }, 30s)) << run.log();
        }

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
        // Hidden at once, so the wait shows nothing and takes no input.
        waitFor([&] { return !IsWindowVisible(s.hwnd) || !s.child.running(); }, 30s);
        auto hidden = Clock::now() - asked;
        if (c.exits && c.processOnly) {
            Sleep(200);
            browser.end();
        }
        // The host's part ends where it lets go of the environment; Wine may then wait two seconds
        // of its own to destroy the window, for a window manager that Xvfb does not have.
        waitFor([&] { return run.logHas("let go of the environment") || !s.child.running(); }, 30s);
        auto took = Clock::now() - asked;
        EXPECT_EQ(s.child.wait(30s), 0u);
        if (c.how == byClose) {
            EXPECT_LT(hidden, 300ms);
        }
        if (session.joinable()) {
            session.join();
            EXPECT_EQ(answer.agreed, static_cast<DWORD_PTR>(TRUE));
            EXPECT_TRUE(answer.ended);
            // Windows may end the process as soon as WM_ENDSESSION returns: the wait is inside it.
            EXPECT_TRUE(answer.closed) << run.log();
            if (c.exits) {
                EXPECT_TRUE(answer.exited) << run.log();
            }
            else EXPECT_GE(answer.returned, bound - 50ms);
        }

        Lines lines = logLines(run);
        size_t closed = indexOf(lines, "close");
        ASSERT_LT(closed, lines.size()) << "the web view was not closed\n" << run.log();
        EXPECT_EQ(indexOf(lines, "window hidden at close") + 1, closed) << "shown while the web view closed\n"
                                                                        << run.log();
        EXPECT_EQ(countStarting(lines, "released too often"), 0u) << run.log();
        if (c.processOnly) {
            EXPECT_LT(indexOf(lines, "browser process id " + std::to_string(browser.pi.dwProcessId)), closed);
        }
        if (c.exits) {
            // Ended at the exit, not at the bound.
            if (!c.processOnly) {
                EXPECT_LT(closed, indexOf(lines, "browser exit raised")) << run.log();
            }
            EXPECT_GE(took, 150ms) << "ended before the browser process exited";
            EXPECT_LT(took, bound);
        } else {
            EXPECT_GE(took, bound - 50ms) << "ended before the browser process had its time";
        }
    }
}

// Close dispatches messages sent while the runtime tears the web view down: a logoff met there
// shares the close's deadline, waits for the exit and lets go of nothing while Close still runs.
TEST(Closing, ALogoffSentDuringCloseWaitsAndReleasesNothing) {
    auto run = prepare({.fakeLoader = true});
    run.env[L"TOVU_FAKE_BROWSER_EXIT"] = L"200";
    run.env[L"TOVU_FAKE_CLOSE_SENDS"] = L"endsession";
    auto s = startToPage(run);
    ASSERT_TRUE(IsWindow(s.hwnd)) << run.log();
    PostMessageW(s.hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(s.child.wait(30s), 0u);
    Lines lines = logLines(run);
    size_t sent = indexOf(lines, "close sends end of session"), exited = indexOf(lines, "browser exit raised"),
           returned = indexOf(lines, "end of session returned");
    ASSERT_LT(returned, lines.size()) << run.log();
    EXPECT_LT(sent, exited) << run.log();
    EXPECT_LT(exited, returned) << "the nested logoff did not wait\n" << run.log();
    EXPECT_LT(indexOf(lines, "window hidden at close"), sent) << "shown while the web view closed\n" << run.log();
    EXPECT_EQ(countStarting(lines, "released during close"), 0u) << run.log();
    EXPECT_EQ(countStarting(lines, "released too often"), 0u) << run.log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "close"), 1) << run.log();
}

// A hung web view's Close dispatches messages too: a logoff or a close met there waits within it for
// the hung browser's exit, lets go of nothing and leaves the window while that Close runs, and Tovu
// ends once it has returned, with nothing rebuilt.
TEST(Closing, ALogoffOrCloseDuringAHungWebViewsCloseWaitsAndEndsAfterIt) {
    struct Case {
        const char* what;
        const wchar_t* sends;
        const char* sent;
        const char* returned;
    };
    const std::vector<Case> cases = {
        {"a logoff", L"endsession", "close sends end of session", "end of session returned"},
        {"a close", L"close", "close sends close", "close returned"},
    };
    auto setUp = [](e2e::Run& run, const Case& c) {
        run.env[L"TOVU_FAKE_UNRESPONSIVE"] = L"9 5200";
        run.env[L"TOVU_FAKE_CLOSE_SENDS"] = c.sends;
        run.env[L"TOVU_FAKE_BROWSER_EXIT"] = L"200";
    };
    forEachRow(cases, setUp, [&](const auto& c, e2e::Run& run, Started& s) {
        EXPECT_EQ(s.child.wait(200s), 0u) << run.log();
        Lines lines = logLines(run);
        size_t sent = indexOf(lines, c.sent), exited = indexOf(lines, "browser exit raised"),
               returned = indexOf(lines, c.returned);
        ASSERT_LT(returned, lines.size()) << run.log();
        EXPECT_LT(indexOf(lines, "reload"), sent) << run.log();
        EXPECT_LT(sent, exited) << run.log();
        EXPECT_LT(exited, returned) << "the nested close did not wait\n" << run.log();
        EXPECT_EQ(countStarting(lines, "released during close"), 0u) << run.log();
        EXPECT_EQ(countStarting(lines, "window destroyed during close"), 0u) << run.log();
        EXPECT_EQ(countStarting(lines, "released too often"), 0u) << run.log();
        EXPECT_EQ(countStarting(lines, "environment "), 1u) << "rebuilt while closing\n" << run.log();
    });
}

// The runtime ends its processes at WM_QUERYENDSESSION, and one made then fails (0x80070270, the
// window station is shutting down): a browser exit as the session ends is no cause for a rebuild,
// nor for the error dialog, unless the session goes on after all.
TEST(SessionEnd, ABrowserExitAsTheSessionEndsIsAnsweredOnlyIfTheSessionGoesOn) {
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
        std::string gate = crashAtGate(run);
        // A new environment cannot be made while the session ends.
        if (c.ends) run.env[L"TOVU_FAKE_ENV_FAIL_FROM"] = L"2";
        auto s = startToPage(run);
        ASSERT_TRUE(IsWindow(s.hwnd)) << run.log();
        DWORD_PTR agreed = 0, ignored = 0;
        SendMessageTimeoutW(s.hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &agreed);
        EXPECT_EQ(agreed, static_cast<DWORD_PTR>(TRUE));
        writeFile(gate, "");
        ASSERT_TRUE(waitFor([&] { return failuresHandled(run) == 1 || !s.child.running(); })) << run.log();
        flush(s);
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

// What a query held is answered when the session goes on, once and for the web view it was for:
// a held crash's rebuild still waits for the old browser's exit, and a reload held for a web view
// whose browser then went is not made in the rebuilt one.
TEST(SessionEnd, WhatWasHeldIsAnsweredOnceWhenTheSessionGoesOn) {
    struct Case {
        const char* what;
        const wchar_t* kinds;
        const wchar_t* exit;
    };
    const std::vector<Case> cases = {
        {"a crash whose browser exits 1.5 s later", L"0", L"after 1500"},
        {"a render process exit, then a crash", L"1 0", L"before"},
    };
    auto runs = runsFor(cases, [](e2e::Run& run, const Case& c) {
        crashAtGate(run);
        run.env[L"TOVU_FAKE_PROCESS_FAILED"] = c.kinds;
        run.env[L"TOVU_FAKE_CRASH_EXIT"] = c.exit;
    });
    auto started = startAll(runs);
    auto query = [](const Started& s) {
        DWORD_PTR agreed = 0;
        SendMessageTimeoutW(s.hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &agreed);
    };
    auto goesOn = [](const Started& s) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(s.hwnd, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &ignored);
    };
    for (auto& s : started) {
        ASSERT_TRUE(IsWindow(s.hwnd));
        query(s);
    }
    for (const auto& run : runs) writeFile(run.folder + "\\gate", "");
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto& run = runs[i];
        auto& s = started[i];
        SCOPED_TRACE(c.what);
        size_t raised = (std::wstring(c.kinds).size() + 1) / 2;
        ASSERT_TRUE(waitFor([&] { return failuresHandled(run) == raised || !s.child.running(); })) << run.log();
        goesOn(s);
        ASSERT_TRUE(waitFor([&] { return countStarting(logLines(run), "navigation ") == 2 || !s.child.running(); }))
            << run.log();
        Lines lines = logLines(run);
        size_t second = indexOf(lines, "environment installed " + run.app + "\\Profil",
                                indexOf(lines, "process failed 0 raised"));
        EXPECT_LT(indexOf(lines, "browser exit raised"), second) << "made before the old browser had gone\n"
                                                                 << run.log();
        // Another query that the session survives: nothing was left held.
        query(s);
        goesOn(s);
        flush(s);
        EXPECT_EQ(countStarting(logLines(run), "reload"), 0u) << run.log();
        EXPECT_TRUE(noDialog(s));
        closeWithZero(s);
    }
}

// Started at logon and logged off while the web view is still being made: the start fails, and is
// held as a rebuild is, no dialog at the logoff, and made again should it be cancelled.
TEST(SessionEnd, TheFirstStartFailingAtLogoffIsHeldToo) {
    struct Case {
        const char* what;
        BOOL ends;
    };
    const Case cases[] = {
        {"the logoff is cancelled: the page is shown", FALSE},
        {"the logoff goes ahead: Tovu ends with 0", TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = prepare({.fakeLoader = true});
        std::string gate = run.folder + "\\gate";
        run.env[L"TOVU_FAKE_CONTROLLER_GATE"] = widen(gate);
        run.env[L"TOVU_FAKE_CONTROLLER_FAIL"] = L"0x80070270";
        run.env[L"TOVU_FAKE_CONTROLLER_FAIL_ONLY"] = L"1";
        Started s{run.start()};
        ASSERT_TRUE(waitFor([&] { return windowFromLog(run) || !s.child.running(); })) << run.log();
        s.hwnd = windowFromLog(run);
        DWORD_PTR agreed = 0, ignored = 0;
        SendMessageTimeoutW(s.hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &agreed);
        EXPECT_EQ(agreed, static_cast<DWORD_PTR>(TRUE));
        writeFile(gate, "");
        ASSERT_TRUE(waitFor([&] { return run.logHas("controller completes window there") || !s.child.running(); }))
            << run.log();
        // Answered once the completion is over.
        SendMessageTimeoutW(s.hwnd, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
        EXPECT_TRUE(noDialog(s)) << "the error dialog at logoff";

        SendMessageTimeoutW(s.hwnd, WM_ENDSESSION, c.ends, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &ignored);
        if (c.ends) {
            EXPECT_EQ(s.child.wait(30s), 0u);
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return run.logHas("navigation " + tovu::pageUrl(run.page) + " allowed") ||
                                         !s.child.running(); }))
            << run.log();
        EXPECT_EQ(countStarting(logLines(run), "controller completes"), 2u) << run.log();
        EXPECT_TRUE(noDialog(s));
        closeWithZero(s);
    }
}

// Restart Manager, as installers use it, asks this app alone: the runtime goes on, and a crash
// after a query that no end follows is rebuilt within the hold's bound.
TEST(SessionEnd, RestartManagersQueryHoldsNothing) {
    auto run = prepare({.fakeLoader = true});
    std::string gate = crashAtGate(run);
    auto s = startToPage(run);
    ASSERT_TRUE(IsWindow(s.hwnd)) << run.log();
    DWORD_PTR agreed = 0;
    SendMessageTimeoutW(s.hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_NORMAL, 10000, &agreed);
    EXPECT_EQ(agreed, static_cast<DWORD_PTR>(TRUE));
    writeFile(gate, "");
    EXPECT_TRUE(waitFor([&] { return countStarting(logLines(run), "navigation ") == 2 || !s.child.running(); }, 30s))
        << run.log();
    EXPECT_EQ(countStarting(logLines(run), "environment "), 2u) << run.log();
    closeWithZero(s);
}

// The runtime's processes are asked about the session's end on their own and may be gone before
// Windows asks Tovu, or Windows asks none when it forces the end; a new environment is then refused
// (0x80070270, the window station is shutting down). That is the session's end: held as at a query,
// neither retried every second nor shown, and started again if the session goes on.
TEST(SessionEnd, AStartRefusedAsTheWindowStationShutsDownWaitsForTheSession) {
    struct Case {
        const char* what;
        EnvChanges env;
        size_t refused;  // which environment is refused, from 1
    };
    const std::vector<Case> cases = {
        {"the browser gone on its own, the rebuild refused",
         {{L"TOVU_FAKE_PROCESS_FAILED", L"exit"}, {L"TOVU_FAKE_ENV_FAIL_ONLY", L"2 0x80070270"}}, 2},
        {"the first start refused", {{L"TOVU_FAKE_ENV_FAIL_ONLY", L"1 0x80070270"}}, 1},
    };
    auto runs = runsFor(cases, [](e2e::Run& run, const Case& c) {
        for (const auto& [name, value] : c.env) run.env[name] = value;
    });
    std::vector<Started> started;
    for (const auto& run : runs) started.push_back(Started{run.start()});
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto& run = runs[i];
        auto& s = started[i];
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(waitFor([&] { return run.logHas("refused environment completes") || !s.child.running(); }))
            << run.log();
        ASSERT_TRUE(waitFor([&] { return !windowsOf(s.child.pid, L"webview").empty() || !s.child.running(); }));
        s.hwnd = windowsOf(s.child.pid, L"webview").front();
        // No dialog, and no new start a second later, nor two.
        auto again = [&] { return countStarting(logLines(run), "environment ") > c.refused || !noDialog(s); };
        EXPECT_FALSE(waitFor(again, 2500ms)) << run.log();
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(s.hwnd, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &ignored);
        std::string page = "navigation " + tovu::pageUrl(run.page) + " allowed";
        ASSERT_TRUE(waitFor([&] {
            Lines lines = logLines(run);
            return std::count(lines.begin(), lines.end(), page) == (c.refused == 1 ? 1 : 2) || !s.child.running();
        })) << run.log();
        EXPECT_EQ(countStarting(logLines(run), "environment "), c.refused + 1) << run.log();
        EXPECT_TRUE(noDialog(s));
        closeWithZero(s);
    }
}

TEST(GivingUp, TheDialogSaysWhatFailedAndTovuEndsWithOne) {
    struct Case {
        const char* what;
        EnvChanges env;
        std::string text;     // the dialog's text
        size_t environments;  // made before the end
        bool closed;          // the web view was still there, and was closed before the dialog
    };
    const std::string lost = "Die Anzeige von Tovu ist ausgefallen und konnte nicht wiederhergestellt werden.\n";
    const std::string notOpened = "Das Anwendungsfenster konnte nicht geöffnet werden.\n";
    const std::vector<Case> cases = {
        {"a fourth render process exit within ten minutes", {{L"TOVU_FAKE_PROCESS_FAILED", L"1 1 1 1"}},
         lost + "ProcessFailed: kind 1, after 3 recoveries within 10 minutes", 1, true},
        {"a fourth browser exit within ten minutes",
         {{L"TOVU_FAKE_PROCESS_FAILED", L"0"}, {L"TOVU_FAKE_PROCESS_FAILED_LOADS", L"4"},
          {L"TOVU_FAKE_CRASH_EXIT", L"before"}},
         lost + "ProcessFailed: kind 0, after 3 recoveries within 10 minutes", 4, false},
        // Each failed start spends a recovery and is tried again a second later.
        {"a rebuild that cannot start",
         {{L"TOVU_FAKE_PROCESS_FAILED", L"0"}, {L"TOVU_FAKE_ENV_FAIL_FROM", L"2"}, {L"TOVU_FAKE_CRASH_EXIT", L"before"}},
         lost + "CreateCoreWebView2EnvironmentWithOptions: 0x80004005", 4, false},
        {"a controller that cannot be made at the start", {{L"TOVU_FAKE_CONTROLLER_FAIL", L"0x8007139F"}},
         notOpened + "CreateCoreWebView2Controller: 0x8007139F", 1, false},
    };
    auto runs = runsFor(cases, [](e2e::Run& run, const Case& c) {
        for (const auto& [name, value] : c.env) run.env[name] = value;
    });
    std::vector<harness::Child> children;
    for (const auto& run : runs) children.push_back(run.start());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto& run = runs[i];
        SCOPED_TRACE(c.what);
        auto box = e2e::waitForBox(children[i]);
        ASSERT_TRUE(box.hwnd) << "no dialog\n" << run.log();
        // Logged before the dialog shows: nothing of the page goes on under it.
        EXPECT_EQ(run.logHas("close"), c.closed) << run.log();
        EXPECT_EQ(box.dialog.title, "Tovu");
        EXPECT_EQ(box.dialog.text, c.text);
        EXPECT_EQ(box.dialog.buttons, std::vector<std::string>{"OK"});
        EXPECT_TRUE(box.dialog.hasIcon);
        e2e::pressEnter(box);
        EXPECT_EQ(children[i].wait(), 1u);
        EXPECT_EQ(countStarting(logLines(run), "environment "), c.environments) << run.log();
    }
}

// A web view without its guards or settings is one that can leave the page or act as a browser
// tab: every step of the set-up that fails is a start that failed.
TEST(SetUp, EveryFailingStepIsAFailedStartThatNamesIt) {
    const std::vector<std::string> steps = {
        "get_Settings", "put_AreDefaultContextMenusEnabled", "put_AreDevToolsEnabled", "put_IsStatusBarEnabled",
        "put_AreBrowserAcceleratorKeysEnabled", "put_AllowExternalDrop", "add_NavigationStarting",
        "add_NewWindowRequested", "add_ProcessFailed", "Navigate",
    };
    auto runs = runsFor(steps, [](e2e::Run& run, const std::string& step) {
        run.env[L"TOVU_FAKE_FAIL_CALL"] = widen(step);
    });
    std::vector<harness::Child> children;
    for (const auto& run : runs) children.push_back(run.start());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i]);
        auto box = e2e::waitForBox(children[i]);
        ASSERT_TRUE(box.hwnd) << "no dialog\n" << runs[i].log();
        EXPECT_EQ(box.dialog.text, "Das Anwendungsfenster konnte nicht geöffnet werden.\n" + steps[i] + ": 0x80004005");
        EXPECT_TRUE(runs[i].logHas(steps[i] + " fails")) << runs[i].log();
        e2e::pressEnter(box);
        EXPECT_EQ(children[i].wait(), 1u);
    }
}
