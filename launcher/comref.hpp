// One counted reference to a COM object, let go when this goes or is reset.
#pragma once

#include <unknwn.h>

#include <utility>

namespace tovu {

template <class T>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference that is already counted, as `new` or an out parameter gives one.
    explicit ComRef(T* adopted) : p_(adopted) {}
    // A reference of its own to an object someone else holds, as a callback's argument.
    static ComRef share(T* p) {
        if (p) p->AddRef();
        return ComRef(p);
    }
    ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComRef& operator=(ComRef&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { reset(); }

    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // For a call that hands out a new reference; whatever was held before is let go first.
    T** out() {
        reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // A newer interface of the same object, where it offers one.
    template <class Newer>
    ComRef<Newer> query(const GUID& iid) const {
        ComRef<Newer> newer;
        if (p_ && FAILED(p_->QueryInterface(iid, reinterpret_cast<void**>(newer.out())))) newer.reset();
        return newer;
    }

private:
    T* p_ = nullptr;
};

}  // namespace tovu
