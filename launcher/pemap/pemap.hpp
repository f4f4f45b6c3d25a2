// Maps a 64-bit Windows DLL from bytes in memory: the carried copy of the WebView2 loader.
// Strict by design: anything it does not understand is refused with a text, never a crash.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tovu::pemap {

struct Error {
    std::string text;
};

// A value or the reason there is none.
template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}
    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    T& operator*() & { return std::get<0>(v_); }
    const T& operator*() const& { return std::get<0>(v_); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    const std::string& error() const { return std::get<1>(v_).text; }

private:
    std::variant<T, Error> v_;
};

// One mapped image. Destroying it unloads: DllMain and TLS callbacks see DLL_PROCESS_DETACH,
// the function table is withdrawn, its imports are released and its memory is freed.
class Module {
public:
    Module() noexcept;
    Module(Module&&) noexcept;
    Module& operator=(Module&&) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module();

    std::uintptr_t base() const noexcept;
    std::uintptr_t preferredBase() const noexcept;

    // Address of the export with this name. A forwarded export ("other.Name" or "other.#7") is
    // resolved through the restricted DLL search; the library it names stays loaded until we unload.
    Result<void*> symbol(std::string_view name) const;

    struct State;

private:
    explicit Module(std::unique_ptr<State> state) noexcept;
    friend Result<Module> map(std::span<const std::uint8_t> image);
    std::unique_ptr<State> state_;
};

// Checks and maps a PE32+ x64 DLL, then runs its TLS callbacks and DllMain (DLL_PROCESS_ATTACH).
// Its imports are loaded by name through the restricted DLL search (LOAD_LIBRARY_SEARCH_DEFAULT_DIRS).
Result<Module> map(std::span<const std::uint8_t> image);

// Maps `image` on the first call and keeps the result, success or failure, for the life of the
// process; later calls answer that same result whatever bytes they pass. Never unloaded.
const Result<Module>& mapOnce(std::span<const std::uint8_t> image);

enum class Source { disk, carried };

struct Entries {
    Source source;
    std::vector<void*> procs;  // in the order of the names asked for
};

// The loader choice: `dll` by name through the restricted DLL search, when it loads and has
// every entry point; otherwise the carried image mapped once per process (mapOnce); otherwise
// an error that says why both failed. An empty `carried` means the build carried no copy.
// A library loaded from disk stays loaded for the life of the process.
Result<Entries> loadEntries(const wchar_t* dll, std::span<const char* const> names,
                            std::span<const std::uint8_t> carried);

// The same choice with the mapping step injected (empty: no carried copy), so that the order can
// be tested without mapOnce's process-wide state.
Result<Entries> loadEntries(const wchar_t* dll, std::span<const char* const> names,
                            const std::function<const Result<Module>&()>& mapCarried);

}  // namespace tovu::pemap
