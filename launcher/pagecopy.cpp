#include "pagecopy.hpp"

#include "paths.hpp"
#include "texts.hpp"
#include "win32.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tovu {

bool holdsBytes(HANDLE file, std::span<const std::byte> bytes) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || static_cast<unsigned long long>(size.QuadPart) != bytes.size()) return false;

    // Compared chunk by chunk against the resource itself: the carried bytes are never copied.
    std::vector<std::byte> buf(std::min<size_t>(bytes.size() + 1, 1 << 20));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD want = static_cast<DWORD>(std::min(buf.size(), bytes.size() - done));
        DWORD got = 0;
        if (!ReadFile(file, buf.data(), want, &got, nullptr) || got == 0) return false;
        if (std::memcmp(buf.data(), bytes.data() + done, got) != 0) return false;
        done += got;
    }
    DWORD extra = 0;
    std::byte probe;
    return ReadFile(file, &probe, 1, &extra, nullptr) && extra == 0;
}

bool isCurrent(const std::string& path, std::span<const std::byte> bytes) {
    // Delete sharing, so that another launcher can replace the file while this one reads it.
    FileHandle f(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return f && holdsBytes(f.get(), bytes);
}

namespace {

// One replacing rename. A rename can fail while another launcher holds the copy open to compare
// it, so it is tried again for a short while; a copy that another launcher has made current
// meanwhile counts as done (the temporary file is then removed by the caller).
bool replaceWith(const std::wstring& temp, const std::string& path, std::span<const std::byte> bytes) {
    std::wstring target = widen(path);
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
        if (isCurrent(path, bytes)) {
            DeleteFileW(temp.c_str());
            return true;
        }
        Sleep(50);
    }
    return false;
}

}  // namespace

Error refreshCopy(const CopyPlace& place, std::span<const std::byte> bytes) {
    if (isCurrent(place.path, bytes)) return std::nullopt;

    std::string tempPath;
    FileHandle temp;
    for (int i = 0; i < tempNameAttempts && !temp; ++i) {
        tempPath = joinPath(place.folder, place.tempName(randomNumber()));
        temp = FileHandle(CreateFileW(widen(tempPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
        if (!temp) {
            DWORD err = GetLastError();
            if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return operationError("open", tempPath, err);
        }
    }
    if (!temp) return operationError("createtemp", joinPath(place.folder, place.tempPattern), "file already exists");

    std::wstring tempW = widen(tempPath);
    bool written = !writeAll(temp.get(), tempPath, bytes);
    bool closed = temp.close();
    if (written && closed && replaceWith(tempW, place.path, bytes)) return std::nullopt;
    DeleteFileW(tempW.c_str());
    return std::string(place.writeFailed);
}

Error refreshPage(const std::string& appFolder, const std::string& pagePath, std::span<const std::byte> page) {
    return refreshCopy({appFolder, pagePath, tempPageName, "tovu-*.html", pageWriteFailed}, page);
}

}  // namespace tovu
