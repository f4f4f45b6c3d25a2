#include "win32.hpp"

#include "paths.hpp"

#include <objbase.h>

#include <algorithm>
#include <memory>

namespace tovu {

std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(std::wstring_view w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string systemReason(DWORD code) {
    wchar_t buf[512];
    constexpr DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buf, 512, nullptr);
    if (n == 0) n = FormatMessageW(flags, nullptr, code, 0, buf, 512, nullptr);
    if (n == 0) return "winapi error #" + std::to_string(code);
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n')) --n;
    return narrow({buf, n});
}

ExitWatch ExitWatch::post(FileHandle process, HWND window, UINT message, WPARAM wParam) {
    ExitWatch watch;
    watch.post_ = std::make_unique<Post>(Post{window, message, wParam});
    auto posted = [](void* context, BOOLEAN) {
        auto* p = static_cast<Post*>(context);
        PostMessageW(p->window, p->message, p->wParam, 0);
    };
    if (!RegisterWaitForSingleObject(&watch.wait_, process.get(), posted, watch.post_.get(), INFINITE,
                                     WT_EXECUTEONLYONCE))
        return {};
    watch.process_ = std::move(process);
    return watch;
}

ExitWatch& ExitWatch::operator=(ExitWatch&& o) noexcept {
    if (this != &o) {
        reset();
        process_ = std::move(o.process_);
        post_ = std::move(o.post_);
        wait_ = std::exchange(o.wait_, nullptr);
    }
    return *this;
}

void ExitWatch::reset() {
    if (wait_) UnregisterWaitEx(std::exchange(wait_, nullptr), INVALID_HANDLE_VALUE);
    post_.reset();
    process_.reset();
}

ComApartment::ComApartment() { ok_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
ComApartment::~ComApartment() { if (ok_) CoUninitialize(); }

void TempFolder::reset() {
    if (!path_.empty()) removeTree(std::exchange(path_, {}));
}

FARPROC systemProc(const wchar_t* dll, const char* name) {
    // Loaded once and kept for the process: the functions are used until the end.
    HMODULE m = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return m ? GetProcAddress(m, name) : nullptr;
}

std::uint32_t randomNumber() {
    using GenRandom = LONG(WINAPI*)(void*, PUCHAR, ULONG, ULONG);
    static auto gen = procAs<GenRandom>(systemProc(L"bcrypt.dll", "BCryptGenRandom"));
    std::uint32_t n = 0;
    constexpr ULONG systemPreferredRng = 2;
    if (gen && gen(nullptr, reinterpret_cast<PUCHAR>(&n), sizeof n, systemPreferredRng) == 0) return n;
    // Without CNG: still distinct between processes and between calls.
    static std::uint32_t counter = 0;
    std::uint64_t x = GetTickCount64() ^ (std::uint64_t(GetCurrentProcessId()) << 32) ^ (++counter * 0x9E3779B97F4A7C15ull);
    x ^= x >> 33; x *= 0xff51afd7ed558ccdull; x ^= x >> 33;
    return static_cast<std::uint32_t>(x);
}

namespace {

bool isFolder(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder listing under way, closed when it goes.
struct CloseFind {
    void operator()(HANDLE h) const { FindClose(h); }
};
using FindHandle = std::unique_ptr<void, CloseFind>;

FindHandle findFirst(const std::wstring& pattern, WIN32_FIND_DATAW& fd) {
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    return FindHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

}  // namespace

Error makeFolders(const std::string& path) {
    std::wstring w = widen(path);
    if (CreateDirectoryW(w.c_str(), nullptr)) return std::nullopt;
    DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS && isFolder(w)) return std::nullopt;
    if (err == ERROR_PATH_NOT_FOUND) {
        std::string parent = cleanPath(path + "\\..");
        if (parent != path && parent != ".") {
            if (auto e = makeFolders(parent)) return e;
            if (CreateDirectoryW(w.c_str(), nullptr)) return std::nullopt;
            err = GetLastError();
            if (err == ERROR_ALREADY_EXISTS && isFolder(w)) return std::nullopt;
        }
    }
    return operationError("mkdir", path, err);
}

Result<std::string> makeUniqueFolder(const std::string& parent, std::string (*name)(std::uint32_t)) {
    for (int i = 0; i < tempNameAttempts; ++i) {
        std::string path = joinPath(parent, name(randomNumber()));
        if (CreateDirectoryW(widen(path).c_str(), nullptr)) return path;
        DWORD err = GetLastError();
        if (err != ERROR_ALREADY_EXISTS) return Failure{operationError("mkdir", path, err)};
    }
    std::string pattern = name(0);
    return Failure{operationError("mkdirtemp", joinPath(parent, pattern.substr(0, pattern.size() - 1) + "*"),
                                  "file already exists")};
}

void removeTree(const std::string& path) {
    std::wstring w = widen(path);
    WIN32_FIND_DATAW fd;
    if (FindHandle find = findFirst(w + L"\\*", fd)) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = w + L"\\" + name;
            bool folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                          !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
            if (folder) {
                removeTree(narrow(child));
            } else {
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(child.c_str());
                else DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find.get(), &fd));
    }
    RemoveDirectoryW(w.c_str());
}

Result<std::string> systemTempFolder() {
    // The answer is at most MAX_PATH + 1 characters; 0 is a failure, a count that does not fit
    // in the buffer is the size a longer answer would need.
    constexpr DWORD size = MAX_PATH + 2;
    wchar_t buf[size];
    DWORD n = GetTempPathW(size, buf);
    if (n == 0) return Failure{operationError("tempdir", "%TEMP%", GetLastError())};
    if (n >= size) return Failure{operationError("tempdir", "%TEMP%", ERROR_FILENAME_EXCED_RANGE)};
    std::string found = narrow({buf, n});
    if (!isAbsolutePath(found)) return Failure{operationError("tempdir", found, "not an absolute path")};
    return cleanPath(found);
}

Error writeAll(HANDLE file, const std::string& path, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
            return operationError("write", path, GetLastError());
        if (written == 0) return operationError("write", path, ERROR_WRITE_FAULT);
        bytes = bytes.subspan(written);
    }
    return std::nullopt;
}

Error writeWholeFile(const std::string& path, std::span<const std::byte> bytes) {
    FileHandle f(CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return operationError("open", path, GetLastError());
    if (auto e = writeAll(f.get(), path, bytes)) return e;
    if (!f.close()) return operationError("close", path, GetLastError());
    return std::nullopt;
}

namespace {

// CNG's hashing functions, looked up once; null where CNG lacks one.
struct Cng {
    using Open = LONG(WINAPI*)(void**, LPCWSTR, LPCWSTR, ULONG);
    using Close = LONG(WINAPI*)(void*, ULONG);
    using Create = LONG(WINAPI*)(void*, void**, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
    using Hash = LONG(WINAPI*)(void*, PUCHAR, ULONG, ULONG);
    using Finish = LONG(WINAPI*)(void*, PUCHAR, ULONG, ULONG);
    using Destroy = LONG(WINAPI*)(void*);
    Open open = procAs<Open>(systemProc(L"bcrypt.dll", "BCryptOpenAlgorithmProvider"));
    Close close = procAs<Close>(systemProc(L"bcrypt.dll", "BCryptCloseAlgorithmProvider"));
    Create create = procAs<Create>(systemProc(L"bcrypt.dll", "BCryptCreateHash"));
    Hash hash = procAs<Hash>(systemProc(L"bcrypt.dll", "BCryptHashData"));
    Finish finish = procAs<Finish>(systemProc(L"bcrypt.dll", "BCryptFinishHash"));
    Destroy destroy = procAs<Destroy>(systemProc(L"bcrypt.dll", "BCryptDestroyHash"));
    bool complete() const { return open && close && create && hash && finish && destroy; }
};
const Cng& cng() {
    static const Cng functions;
    return functions;
}

// An algorithm provider and a hash object, each released when it goes.
struct CloseAlgorithm {
    void operator()(void* alg) const { cng().close(alg, 0); }
};
struct DestroyHash {
    void operator()(void* hash) const { cng().destroy(hash); }
};
using AlgorithmHandle = std::unique_ptr<void, CloseAlgorithm>;
using HashHandle = std::unique_ptr<void, DestroyHash>;

std::string cngError(std::string_view call, LONG status) {
    return operationError("sha256", call, "0x" + hex(static_cast<std::uint32_t>(status), 8));
}

}  // namespace

Result<Digest> sha256(const void* data, size_t size) {
    const Cng& c = cng();
    if (!c.complete()) return Failure{operationError("sha256", "bcrypt.dll", systemReason(ERROR_PROC_NOT_FOUND))};

    void* rawAlg = nullptr;
    if (LONG s = c.open(&rawAlg, L"SHA256", nullptr, 0)) return Failure{cngError("BCryptOpenAlgorithmProvider", s)};
    AlgorithmHandle alg(rawAlg);
    void* rawHash = nullptr;
    if (LONG s = c.create(alg.get(), &rawHash, nullptr, 0, nullptr, 0, 0))
        return Failure{cngError("BCryptCreateHash", s)};
    HashHandle hash(rawHash);
    auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
        if (LONG s = c.hash(hash.get(), const_cast<PUCHAR>(p), chunk, 0)) return Failure{cngError("BCryptHashData", s)};
        p += chunk;
        size -= chunk;
    }
    Digest d{};
    if (LONG s = c.finish(hash.get(), d.data(), static_cast<ULONG>(d.size()), 0))
        return Failure{cngError("BCryptFinishHash", s)};
    return d;
}

}  // namespace tovu
