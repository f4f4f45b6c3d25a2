// Helpers for the Windows tests: folders of their own, child processes, and reading and
// answering the message boxes those children show.
#pragma once

#include <windows.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace harness {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::wstring widen(const std::string& s);
std::string narrow(const std::wstring& w);

// A Unix path as Wine sees it (Z:\...).
std::string dosPath(const std::string& unixPath);

// An empty folder of this test's own under the test root.
std::string freshFolder(std::string name);
void removeFolder(const std::string& path);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
using Names = std::vector<std::string>;
// The folder's entries, sorted, without "." and "..".
Names listFolder(const std::string& path);
// Those of them whose names begin with the prefix: what a temporary file or folder left behind.
Names namesStartingWith(const std::string& folder, const std::string& prefix);
// Sets the last write time long back, so that a rewrite shows even on a coarse clock.
bool setOldWriteTime(const std::string& path);

// Polls until the condition holds or the deadline passes; answers the condition's last value.
template <class F>
bool waitFor(F condition, std::chrono::milliseconds limit = 60s) {
    auto end = Clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() > end) return false;
        Sleep(20);
    }
}

// Environment changes for a child: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::wstring, std::optional<std::wstring>>;

struct Child {
    HANDLE process = nullptr;
    DWORD pid = 0;
    Child() = default;
    Child(Child&& o) noexcept : process(o.process), pid(o.pid) { o.process = nullptr; }
    Child(const Child&) = delete;
    ~Child();
    // The exit code, or nullopt when it did not end in time (it is then killed).
    std::optional<DWORD> wait(std::chrono::milliseconds limit = 60s);
    bool running() const;
};

Child start(const std::string& exe, const std::string& cwd, const EnvChanges& env);

// A visible top-level window of that process with the class name, once it appears.
HWND waitForWindow(const Child& child, const wchar_t* className, std::chrono::milliseconds limit = 60s);
std::vector<HWND> windowsOf(DWORD pid, const wchar_t* className);

struct Dialog {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    bool hasIcon = false;
};
std::string windowText(HWND hwnd);
Dialog readDialog(HWND dialog);

// Presses a key in a dialog through its own message queue, as the keyboard would.
void press(HWND dialog, UINT virtualKey);

}  // namespace harness
