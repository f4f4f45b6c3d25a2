// Stands in for the user's HTML program: appends the command line it was started with to the
// file named by TOVU_SHELL_LOG, so a test can see what the shell was handed.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    wchar_t path[2048];
    DWORD n = GetEnvironmentVariableW(L"TOVU_SHELL_LOG", path, 2048);
    if (n == 0 || n >= 2048) return 1;
    std::wstring line = std::wstring(GetCommandLineW()) + L"\n";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
    HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    DWORD w;
    WriteFile(f, utf8.data(), static_cast<DWORD>(bytes - 1), &w, nullptr);
    CloseHandle(f);
    return 0;
}
