#include "pagecopy.hpp"

#include "win32.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tovu {

bool pageIsCurrent(const std::string& pagePath, std::span<const std::byte> page) {
    // Delete sharing, so that another launcher can replace the file while this one reads it.
    FileHandle f(CreateFileW(widen(pagePath).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(f.get(), &size) || static_cast<unsigned long long>(size.QuadPart) != page.size()) return false;

    // Compared chunk by chunk against the resource itself: the carried page is never copied.
    std::vector<std::byte> buf(1 << 20);
    size_t done = 0;
    while (done < page.size()) {
        DWORD want = static_cast<DWORD>(std::min(buf.size(), page.size() - done));
        DWORD got = 0;
        if (!ReadFile(f.get(), buf.data(), want, &got, nullptr) || got == 0) return false;
        if (std::memcmp(buf.data(), page.data() + done, got) != 0) return false;
        done += got;
    }
    DWORD extra = 0;
    std::byte probe;
    return ReadFile(f.get(), &probe, 1, &extra, nullptr) && extra == 0;
}

namespace {

// One replacing rename. A rename can fail while another launcher holds the page file open to
// compare it, so it is tried again for a short while; a page file that another launcher has
// made current meanwhile counts as done (the temporary file is then removed by the caller).
bool replaceWith(const std::wstring& temp, const std::wstring& target, const std::string& pagePath,
                 std::span<const std::byte> page) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
        if (pageIsCurrent(pagePath, page)) {
            DeleteFileW(temp.c_str());
            return true;
        }
        Sleep(50);
    }
    return false;
}

}  // namespace

Error refreshPage(const std::string& appFolder, const std::string& pagePath, std::span<const std::byte> page) {
    if (pageIsCurrent(pagePath, page)) return std::nullopt;

    std::string tempPath;
    FileHandle temp;
    for (int i = 0; i < tempNameAttempts && !temp; ++i) {
        tempPath = joinPath(appFolder, tempPageName(randomNumber()));
        temp = FileHandle(CreateFileW(widen(tempPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
        if (!temp) {
            DWORD err = GetLastError();
            if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return operationError("open", tempPath, err);
        }
    }
    if (!temp) return operationError("createtemp", joinPath(appFolder, "tovu-*.html"), "file already exists");

    std::wstring tempW = widen(tempPath);
    bool written = writeAll(temp.get(), page) == 0;
    bool closed = temp.close();
    if (written && closed && replaceWith(tempW, widen(pagePath), pagePath, page)) return std::nullopt;
    DeleteFileW(tempW.c_str());
    return std::string(pageWriteFailed);
}

}  // namespace tovu
