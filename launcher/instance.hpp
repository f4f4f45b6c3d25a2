// One Tovu at a time in each user's session.
#pragma once

#include "win32.hpp"

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

namespace tovu {

// A mutex this thread owns: released, then closed, when it goes.
class HeldMutex {
public:
    HeldMutex() = default;
    explicit HeldMutex(FileHandle h) : h_(std::move(h)) {}
    HeldMutex(HeldMutex&&) noexcept = default;
    HeldMutex& operator=(HeldMutex&& o) noexcept {
        if (this != &o) { reset(); h_ = std::move(o.h_); }
        return *this;
    }
    HeldMutex(const HeldMutex&) = delete;
    HeldMutex& operator=(const HeldMutex&) = delete;
    ~HeldMutex() { reset(); }
    void reset() { if (h_) { ReleaseMutex(h_.get()); h_.reset(); } }

private:
    FileHandle h_;
};

// A view of a file mapping, unmapped when it goes.
class MappedView {
public:
    MappedView() = default;
    explicit MappedView(void* p) : p_(p) {}
    MappedView(MappedView&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    MappedView& operator=(MappedView&& o) noexcept {
        if (this != &o) { reset(); p_ = std::exchange(o.p_, nullptr); }
        return *this;
    }
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;
    ~MappedView() { reset(); }
    void* get() const { return p_; }
    void reset() { if (p_) UnmapViewOfFile(std::exchange(p_, nullptr)); }

private:
    void* p_ = nullptr;
};

// This start as the first Tovu of the session: it holds the name, and the others can find its
// window, for as long as this lives. One that could claim nothing (the name taken by an object of
// another kind) holds nothing and lets Tovu run as before.
struct FirstStart {
    HeldMutex name;
    FileHandle published;  // the mapping that tells the others which process holds the name
    MappedView view;
};

// Claims this session's name for the app folder. Where another Tovu already holds it, that one's
// window is brought to the front, restored if minimised, and nothing is answered: this start ends.
// A Tovu that is closing is waited for a few seconds, then this start goes on in its place.
std::optional<FirstStart> claimFirstStart(const std::string& appFolder);

}  // namespace tovu
