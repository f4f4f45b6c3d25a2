// One run of a copy of Tovu.exe in a folder of its own, with its own LocalAppData and TEMP.
#pragma once

#include "harness.hpp"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct Setup {
    bool fakeLoader = false;
    std::string exe = TOVU_EXE;       // which build of the launcher
    std::string userName = "Gast";    // part of LocalAppData, to put blanks and umlauts in paths
    std::string tag = "";             // tells apart the folders of several runs in one test
};

// Removes a test's folder when the test passed; a failed one keeps it to look at.
struct KeptOnFailure {
    std::string path;
    KeptOnFailure() = default;
    explicit KeptOnFailure(std::string p) : path(std::move(p)) {}
    KeptOnFailure(KeptOnFailure&& o) noexcept : path(std::exchange(o.path, {})) {}
    KeptOnFailure& operator=(KeptOnFailure&& o) noexcept {
        std::swap(path, o.path);
        return *this;
    }
    KeptOnFailure(const KeptOnFailure&) = delete;
    ~KeptOnFailure();
};

struct Run {
    std::string folder;     // the test's own folder
    std::string exe;        // its copy of the launcher
    std::string local;      // LocalAppData
    std::string temp;       // TEMP and TMP
    std::string app;        // local\Tovu
    std::string page;       // app\Tovu.html
    std::string loaderLog;  // what the fake loader was asked
    harness::EnvChanges env;
    KeptOnFailure cleanup;

    harness::Child start() const;
    std::string log() const { return harness::readFile(loaderLog); }
    bool logHas(const std::string& line) const;
};

Run prepare(const Setup& setup = {});

// The window the fake loader was asked to put the web view in; null before that.
HWND windowFromLog(const Run& run);
// A window's outer size, frame included.
SIZE outerSize(HWND hwnd);

// The stand-in loader's log, line by line.
std::vector<std::string> logLines(const Run& run);
// The log's lines from line `from` on that start with one of `kinds`, in their order.
std::vector<std::string> calls(const Run& run, size_t from, std::initializer_list<std::string> kinds);
// The bounds line the stand-in logs for the window's whole client area.
std::string boundsOfClient(HWND hwnd);
// As the window's buttons do it; answered once the window procedure is through with it.
void command(HWND hwnd, WPARAM sc);

// Starts the run and waits until the page has been asked for.
struct Started {
    harness::Child child;
    HWND hwnd = nullptr;
};
Started startToPage(const Run& run);
void closeWithZero(Started& s);

// Makes the shell hand HTML files to the recorder, which logs what it got to `log`.
void recordShellOpens(Run& run);
std::string shellLog(const Run& run);

// Chooses a button of a message box the way a click does.
void choose(HWND box, int id);
// A resource that a launcher build (its DOS path) carries, in language 1033; empty when it carries none.
std::string carried(const std::string& exe, const wchar_t* type, int id);
// The page that the launcher build under test carries.
std::string carriedPage();

// The one message box of that process: waits for it, reads it.
struct Box {
    HWND hwnd = nullptr;
    harness::Dialog dialog;
    int defaultButton = 0;
};
Box waitForBox(const harness::Child& child);

// Enter in a box presses its default button. Which box gets a real key press depends on which
// window is active, and parallel tests fight over that, so the default button is pressed directly.
int defaultButtonOf(HWND box);
void pressEnter(const Box& box);

}  // namespace e2e
