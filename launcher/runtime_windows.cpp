#include "runtime_windows.hpp"

#include "format.hpp"
#include "pagecopy.hpp"
#include "paths.hpp"
#include "resources.hpp"
#include "texts.hpp"
#include "win32.hpp"

#include <objbase.h>
#include <shellapi.h>

#include <optional>
#include <string_view>
#include <vector>

namespace tovu {
namespace {

InstalledVersion installedVersion(wv2::GetVersionFn query) {
    if (!query) return {"", "WebView2Loader.dll not found"};
    LPWSTR version = nullptr;
    HRESULT hr = query(nullptr, &version);
    std::optional<std::string> text;
    if (version) {
        text = narrow(version);
        CoTaskMemFree(version);
    }
    return versionFromResult(static_cast<std::uint32_t>(hr), std::move(text));
}

int prompt(std::string_view text, unsigned flags) {
    return MessageBoxW(nullptr, widen(text).c_str(), widen(questionTitle).c_str(), flags);
}

// Hands the page file to the user's program for HTML files; the error when the shell refuses.
Error openLocalPage(const std::string& pagePath) {
    std::wstring path = widen(pagePath);
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) return openInBrowserText(pagePath);
    return std::nullopt;
}

}  // namespace

RuntimeAnswer useWebView(const std::string& pagePath, wv2::GetVersionFn queryVersion) {
    RuntimeOps ops{
        [=] { return installedVersion(queryVersion); },
        prompt,
        installRuntime,
        [&] { return openLocalPage(pagePath); },
    };
    return decideWebView(ops);
}

namespace {

// The trust request, declared here because the cross headers carry the older, shorter record.
struct TrustFileInfo {
    DWORD cbStruct;
    LPCWSTR pcwszFilePath;
    HANDLE hFile;
    GUID* pgKnownSubject;
};
struct TrustData {
    DWORD cbStruct;
    void* pPolicyCallbackData;
    void* pSIPClientData;
    DWORD dwUIChoice;
    DWORD fdwRevocationChecks;
    DWORD dwUnionChoice;
    TrustFileInfo* pFile;
    DWORD dwStateAction;
    HANDLE hWVTStateData;
    LPWSTR pwszURLReference;
    DWORD dwProvFlags;
    DWORD dwUIContext;
    void* pSignatureSettings;
};
static_assert(sizeof(TrustFileInfo) == 32 && sizeof(TrustData) == 88);

constexpr DWORD uiNone = 2, revokeNone = 0, choiceFile = 1, stateIgnore = 0, disableMd2Md4 = 0x2000, contextExecute = 0;
GUID genericVerifyV2{0x00AAC56B, 0xCD44, 0x11D0, {0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE}};

// The null device, inheritable, as the child's standard input, output and error.
FileHandle nullDevice() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return FileHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

// The child inherits the null device and nothing else.
Error runInstaller(const std::string& path, const std::string& folder) {
    std::wstring app = widen(path);
    std::wstring cmd = widen(installerCommandLine(path));
    std::wstring cwd = widen(folder);
    FileHandle nul = nullDevice();
    if (!nul) return operationError("open", "NUL", GetLastError());

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> buf(size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return operationError("fork/exec", path, GetLastError());
    HANDLE inherit[] = {nul.get()};
    bool listed = UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit,
                                            nullptr, nullptr);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = si.StartupInfo.hStdOutput = si.StartupInfo.hStdError = nul.get();
    si.lpAttributeList = listed ? attrs : nullptr;
    PROCESS_INFORMATION pi{};
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
    BOOL started = CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, TRUE, flags, nullptr, cwd.c_str(),
                                  &si.StartupInfo, &pi);
    DWORD startError = GetLastError();
    DeleteProcThreadAttributeList(attrs);
    if (!started) return operationError("fork/exec", path, startError);

    FileHandle process(pi.hProcess), thread(pi.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) return operationError("wait", path, GetLastError());
    if (code != 0) return exitStatusText(code);
    return std::nullopt;
}

Error verifyTrust(const std::string& path, HANDLE file) {
    using Verify = LONG(WINAPI*)(HWND, GUID*, TrustData*);
    static auto verify = procAs<Verify>(systemProc(L"wintrust.dll", "WinVerifyTrustEx"));
    if (!verify) return operationError("verify", path, systemReason(ERROR_PROC_NOT_FOUND));
    std::wstring pathW = widen(path);
    TrustFileInfo info{sizeof(TrustFileInfo), pathW.c_str(), file, nullptr};
    TrustData data{};
    data.cbStruct = sizeof(TrustData);
    data.dwUIChoice = uiNone;
    data.fdwRevocationChecks = revokeNone;
    data.dwUnionChoice = choiceFile;
    data.pFile = &info;
    data.dwStateAction = stateIgnore;
    data.dwProvFlags = disableMd2Md4;
    data.dwUIContext = contextExecute;
    if (LONG verdict = verify(nullptr, &genericVerifyV2, &data))
        return operationError("verify", path, "0x" + hex(static_cast<std::uint32_t>(verdict), 8));
    return std::nullopt;
}

Error installRuntimeFrom(std::span<const std::byte> installer, const InstallSeams& seams) {
    auto temp = systemTempFolder();
    if (!temp) return temp.error();
    auto made = makeUniqueFolder(temp.value(), installerFolderName);
    if (!made) return made.error();
    // Declared before the handle, so the handle is closed first and the folder removed last.
    TempFolder folder(made.value());

    std::string path = joinPath(folder.path(), "MicrosoftEdgeWebview2Setup.exe");
    if (auto e = writeWholeFile(path, installer)) return e;
    if (seams.afterWrite) seams.afterWrite(path);

    // Held until the installer has ended: nobody can change, delete or rename the file meanwhile.
    FileHandle handle(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return systemReason(GetLastError());

    // Read back whole through an open of its own, against the carried bytes themselves.
    if (!isCurrent(path, installer)) return std::string(installerDamaged);

    if (verifyTrust(path, handle.get())) return std::string(installerUntrusted);

    if (seams.beforeRun) seams.beforeRun(folder.path());
    return runInstaller(path, folder.path());
}

Error installRuntime() { return installRuntimeFrom(carried(TOVU_SETUP)); }

}  // namespace tovu
