// Thin Win32 wrappers: each failure comes back as the text the user is shown.
#pragma once

#include "error.hpp"
#include "format.hpp"

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tovu {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message for a Windows error code, in US English where it has one.
std::string systemReason(DWORD code);
inline std::string operationError(std::string_view op, std::string_view path, DWORD code) {
    return operationError(op, path, systemReason(code));
}

// A kernel handle that closes itself. INVALID_HANDLE_VALUE and NULL both mean none.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    FileHandle(FileHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    FileHandle& operator=(FileHandle&& o) noexcept {
        if (this != &o) { reset(); h_ = std::exchange(o.h_, nullptr); }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }

    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    // Closes now and reports whether the close succeeded.
    bool close() { return !h_ || CloseHandle(std::exchange(h_, nullptr)); }
    void reset() { if (h_) CloseHandle(std::exchange(h_, nullptr)); }

private:
    HANDLE h_ = nullptr;
};

// Posts `message` with `wParam` to `window` once `process` has ended, from a thread of the system's
// pool. Going, it stops watching, and waits for a post under way.
class ExitWatch {
public:
    ExitWatch() = default;
    // None when the system refuses the wait.
    static ExitWatch post(FileHandle process, HWND window, UINT message, WPARAM wParam);
    ExitWatch(ExitWatch&& o) noexcept { *this = std::move(o); }
    ExitWatch& operator=(ExitWatch&& o) noexcept;
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;
    ~ExitWatch() { reset(); }

    explicit operator bool() const { return wait_ != nullptr; }
    void reset();

private:
    struct Post {
        HWND window;
        UINT message;
        WPARAM wParam;
    };
    FileHandle process_;
    std::unique_ptr<Post> post_;
    HANDLE wait_ = nullptr;
};

// COM on this thread as a single-threaded apartment, for as long as it lives.
class ComApartment {
public:
    ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment();

private:
    bool ok_ = false;
};

// A folder that is removed with everything in it when this goes; a refused removal is ignored.
class TempFolder {
public:
    TempFolder() = default;
    explicit TempFolder(std::string path) : path_(std::move(path)) {}
    TempFolder(TempFolder&& o) noexcept : path_(std::exchange(o.path_, {})) {}
    TempFolder& operator=(TempFolder&& o) noexcept {
        if (this != &o) { reset(); path_ = std::exchange(o.path_, {}); }
        return *this;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { reset(); }

    const std::string& path() const { return path_; }
    void reset();

private:
    std::string path_;
};

// A function from a library in System32, never from the current folder or the PATH.
FARPROC systemProc(const wchar_t* dll, const char* name);

// A looked-up entry point as the function type it really has.
template <class F>
F procAs(FARPROC p) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

std::uint32_t randomNumber();

// Makes the folder and every missing parent; an existing folder is fine.
Error makeFolders(const std::string& path);
// Makes one new folder under parent named by `name(n)`, drawing n again while the name is taken;
// answers its path.
Result<std::string> makeUniqueFolder(const std::string& parent, std::string (*name)(std::uint32_t));
void removeTree(const std::string& path);

// The system's temporary folder for this user, as a full path; never a relative one.
Result<std::string> systemTempFolder();

// Creates or empties the file, writes all bytes in one go, closes it.
Error writeWholeFile(const std::string& path, std::span<const std::byte> bytes);
// Writes all bytes to an open handle; `path` names the file in the error text.
Error writeAll(HANDLE file, const std::string& path, std::span<const std::byte> bytes);

// SHA-256 from Windows CNG.
using Digest = std::array<unsigned char, 32>;
Result<Digest> sha256(const void* data, size_t size);

}  // namespace tovu
