// A stand-in for the WebView2 bootstrapper: records how it was started, then ends as told.
//   TOVU_FAKE_SETUP_LOG     file that gets the command line, working folder and standard handle types
//   TOVU_FAKE_SETUP_EXIT    exit code, decimal (default 0)
//   TOVU_FAKE_RUNTIME_MARK  when set and TOVU_FAKE_SETUP_REGISTER is 1: create it, so the fake loader
//                           reports a runtime from then on
#include <windows.h>

#include <cstdlib>
#include <string>

static std::wstring env(const wchar_t* name) {
    wchar_t buf[2048];
    DWORD n = GetEnvironmentVariableW(name, buf, 2048);
    return n && n < 2048 ? std::wstring(buf, n) : std::wstring();
}

static const wchar_t* kind(DWORD which) {
    switch (GetFileType(GetStdHandle(which))) {
    case FILE_TYPE_CHAR: return L"char";
    case FILE_TYPE_DISK: return L"disk";
    case FILE_TYPE_PIPE: return L"pipe";
    default: return L"none";
    }
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    std::wstring logPath = env(L"TOVU_FAKE_SETUP_LOG");
    if (!logPath.empty()) {
        wchar_t cwd[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, cwd);
        std::wstring text = std::wstring(L"cmdline ") + GetCommandLineW() + L"\ncwd " + cwd + L"\nstdio " +
                            kind(STD_INPUT_HANDLE) + L" " + kind(STD_OUTPUT_HANDLE) + L" " + kind(STD_ERROR_HANDLE) +
                            L"\n";
        int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), n, nullptr, nullptr);
        HANDLE f = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
        DWORD w;
        WriteFile(f, utf8.data(), static_cast<DWORD>(n - 1), &w, nullptr);
        CloseHandle(f);
    }
    std::wstring mark = env(L"TOVU_FAKE_RUNTIME_MARK");
    if (!mark.empty() && env(L"TOVU_FAKE_SETUP_REGISTER") == L"1") {
        CloseHandle(CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    std::wstring code = env(L"TOVU_FAKE_SETUP_EXIT");
    return code.empty() ? 0 : static_cast<int>(std::wcstoul(code.c_str(), nullptr, 10));
}
