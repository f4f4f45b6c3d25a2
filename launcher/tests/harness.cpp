/*
 * Gives the tests UTF-8 file and folder helpers, starts a process with a changed environment, and
 * finds, reads and sends keys to its windows from outside. Paths and texts stay UTF-8 strings and
 * turn into UTF-16 just for the Win32 calls. A process from start lives in a Child, whose pid then
 * picks out its windows and whose destructor ends it if it still runs. File helpers report a
 * missing file or folder as empty, false or nothing, so callers can poll for things that do not
 * exist yet.
 */
#include "harness.hpp"

#include <shlobj.h>

#include <algorithm>

namespace harness {

// Asks for the length first, then converts into a string of that size. The explicit source length
// keeps a terminator out of the result, and an empty input gives an empty string.
std::wstring widen(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Wine shows the Unix root as drive Z:, so "/tmp/a" becomes "Z:\tmp\a".
std::string dosPath(const std::string& unixPath) {
    std::string p = "Z:" + unixPath;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

static void removeAll(const std::wstring& path) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            // In a do-while, continue still runs FindNextFileW. Following ".." would climb out of
            // the folder and delete its parent.
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            // DeleteFileW and RemoveDirectoryW refuse read-only entries, so the attribute goes
            // first.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeAll(child);
            else DeleteFileW(child.c_str());
        } while (FindNextFileW(h, &fd));
        // Closed before the removal below, since an open search can keep the folder in use.
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

void removeFolder(const std::string& path) { removeAll(widen(path)); }

std::string freshFolder(std::string name) {
    // Names of parameterized tests contain slashes, which would otherwise become nested folders:
    // "e2e-A/B-c/0" becomes "e2e-A-B-c-0".
    std::replace(name.begin(), name.end(), '/', '-');
    std::string path = dosPath(TOVU_TEST_ROOT) + "\\" + name;
    removeAll(widen(path));
    SHCreateDirectoryExW(nullptr, widen(path).c_str(), nullptr);
    return path;
}

std::string readFile(const std::string& path) {
    // Sharing read, write and delete lets a log be read while the process under test still has it
    // open.
    HANDLE f = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buf[65536];
    DWORD got;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    CloseHandle(f);
    return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
    HANDLE f = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD w;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &w, nullptr);
    CloseHandle(f);
}

bool exists(const std::string& path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

Names listFolder(const std::string& path) {
    Names names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(widen(path + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = fd.cFileName;
        if (name != L"." && name != L"..") names.push_back(narrow(name));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    // Enumeration order depends on the file system; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

Names namesStartingWith(const std::string& folder, const std::string& prefix) {
    Names found;
    for (auto& name : listFolder(folder))
        if (name.starts_with(prefix)) found.push_back(std::move(name));
    return found;
}

bool setOldWriteTime(const std::string& path) {
    HANDLE f = CreateFileW(widen(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    // The low half comes first in a FILETIME.
    FILETIME old{0xD53E8000, 0x01C0C1E5};  // 2001
    bool set = SetFileTime(f, nullptr, nullptr, &old);
    CloseHandle(f);
    return set;
}

Child::~Child() {
    if (!process) return;
    if (running()) TerminateProcess(process, 99);
    CloseHandle(process);
}

bool Child::running() const { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

// Running out of time kills the process and gives nullopt, which equals no exit code, so a
// comparison with 0 fails too. The handle stays open for the destructor.
std::optional<DWORD> Child::wait(std::chrono::milliseconds limit) {
    if (WaitForSingleObject(process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

Child start(const std::string& exe, const std::string& cwd, const EnvChanges& changes) {
    // The current environment, case-insensitively merged with the changes.
    std::map<std::wstring, std::wstring> vars;
    std::map<std::wstring, std::wstring> upperToName;
    auto upper = [](std::wstring s) {
        std::transform(s.begin(), s.end(), s.begin(), ::towupper);
        return s;
    };
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
        std::wstring entry = p;
        // Searching from index 1 keeps Windows' hidden per-drive entries whole: "=C:=C:\x" splits
        // at index 3, giving the name "=C:".
        size_t eq = entry.find(L'=', 1);
        if (eq == std::wstring::npos) continue;
        vars[upper(entry.substr(0, eq))] = entry;
    }
    FreeEnvironmentStringsW(block);
    for (const auto& [name, value] : changes) {
        // The upper-case key makes a change to "Path" replace an inherited "PATH" instead of
        // adding a second one. A change without a value removes the variable.
        if (value) vars[upper(name)] = name + L"=" + *value;
        else vars.erase(upper(name));
    }
    std::wstring env;
    // Each entry ends in a null and one more ends the block: "A=1", null, "B=2", null, null.
    for (const auto& [key, entry] : vars) env += entry + L'\0';
    env += L'\0';

    // Quoted so that blanks in the path do not split it, and kept in a variable because
    // CreateProcessW may write to its command line.
    std::wstring cmd = L"\"" + widen(exe) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    Child child;
    if (!CreateProcessW(widen(exe).c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        env.data(), widen(cwd).c_str(), &si, &pi))
        return child;
    CloseHandle(pi.hThread);
    child.process = pi.hProcess;
    child.pid = pi.dwProcessId;
    return child;
}

std::vector<HWND> windowsOf(DWORD pid, const wchar_t* className) {
    struct Search { DWORD pid; const wchar_t* cls; std::vector<HWND> found; } s{pid, className, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t cls[64] = {};
            GetClassNameW(hwnd, cls, 64);
            if (owner == s->pid && IsWindowVisible(hwnd) && wcscmp(cls, s->cls) == 0) s->found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// Stops early once the process has ended, so a crash does not cost the whole limit; the result is
// then null, as after a timeout.
HWND waitForWindow(const Child& child, const wchar_t* className, std::chrono::milliseconds limit) {
    HWND found = nullptr;
    waitFor(
        [&] {
            auto all = windowsOf(child.pid, className);
            if (!all.empty()) found = all.front();
            return found != nullptr || !child.running();
        },
        limit);
    return found;
}

std::string windowText(HWND hwnd) {
    wchar_t buf[4096] = {};
    DWORD_PTR got = 0;
    // WM_GETTEXT also reads controls of another process, which GetWindowTextW does not. If the
    // window hangs or takes over five seconds, got stays 0 and the text is empty.
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, &got);
    return narrow(std::wstring(buf, got));
}

Dialog readDialog(HWND dialog) {
    Dialog d;
    d.title = windowText(dialog);
    struct Ctx { Dialog* d; } ctx{&d};
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM lp) -> BOOL {
            auto* c = reinterpret_cast<Ctx*>(lp);
            wchar_t cls[64] = {};
            GetClassNameW(child, cls, 64);
            LONG style = GetWindowLongW(child, GWL_STYLE);
            if (_wcsicmp(cls, L"Button") == 0) {
                c->d->buttons.push_back(windowText(child));
            } else if (_wcsicmp(cls, L"Static") == 0) {
                // An icon is a Static control too, told apart by its type bits; the other Static
                // texts are joined in enumeration order.
                if ((style & SS_TYPEMASK) == SS_ICON) c->d->hasIcon = true;
                else c->d->text += windowText(child);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    return d;
}

void press(HWND dialog, UINT vk) {
    PostMessageW(dialog, WM_KEYDOWN, vk, 1);
    // Bits 30 and 31 mark the key as previously down and now released; the low 1 is the repeat
    // count.
    PostMessageW(dialog, WM_KEYUP, vk, 0xC0000001);
}

}  // namespace harness
