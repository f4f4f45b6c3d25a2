#include "instance.hpp"

namespace tovu {

namespace {

// How long a start waits for a Tovu that is closing: its close waits up to two seconds for the
// browser process.
constexpr DWORD closingWait = 5000;

// One name per app folder, so each user has their own Tovu; in the session's own namespace, so
// each session too. Object names may hold no backslash, hence the digest.
std::wstring sessionName(const std::string& appFolder) {
    std::wstring folder = widen(appFolder);
    CharUpperBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    auto digest = sha256(folder.data(), folder.size() * sizeof(wchar_t));
    // Without CNG: one Tovu per session, whatever the folder.
    std::string name = "Local\\Tovu-";
    if (digest)
        for (int i = 0; i < 16; ++i) name += hex(digest.value()[i], 2);
    return widen(name);
}

// What the first start publishes: its process id, so the others look for its window only.
struct Published {
    volatile LONG pid;
};

// The first start's top-level window: ours by its class and its process, never by its title,
// which any program may give a window. Hidden ones too: a closing Tovu hides its window at once.
HWND windowOf(DWORD pid) {
    struct Search { DWORD pid; HWND found; } s{pid, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t cls[16] = {};
            if (owner != s->pid || !GetClassNameW(hwnd, cls, 16) || wcscmp(cls, L"webview") != 0) return TRUE;
            s->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// The process that holds the name, as it published itself; 0 while it has not yet.
DWORD holder(const std::wstring& name) {
    FileHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
    if (!mapping) return 0;
    MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(Published)));
    if (!view.get()) return 0;
    return static_cast<DWORD>(static_cast<const Published*>(view.get())->pid);
}

FirstStart publish(HeldMutex held, const std::wstring& name) {
    FirstStart first{std::move(held), {}, {}};
    first.published = FileHandle(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Published), name.c_str()));
    if (first.published) first.view = MappedView(MapViewOfFile(first.published.get(), FILE_MAP_WRITE, 0, 0, 0));
    if (auto* p = static_cast<Published*>(first.view.get()))
        InterlockedExchange(&p->pid, static_cast<LONG>(GetCurrentProcessId()));
    return first;
}

// As a click on its taskbar button does. The user has just started this process, so it may
// give the foreground away; the other may take it too.
void bringToFront(HWND hwnd, DWORD pid) {
    AllowSetForegroundWindow(pid);
    if (IsIconic(hwnd)) {
        // Through its window procedure, which shows the web view again; a hung Tovu is not waited on.
        DWORD_PTR ignored;
        SendMessageTimeoutW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    }
    SetForegroundWindow(hwnd);
}

}  // namespace

std::optional<FirstStart> claimFirstStart(const std::string& appFolder) {
    std::wstring name = sessionName(appFolder);
    std::wstring published = name + L"-pid";
    FileHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    // A name that cannot be had blocks no start.
    if (!mutex) return FirstStart{};
    // Held, not merely there: a Tovu that ended or crashed gave it up (abandoned) with its process.
    auto owned = [](DWORD got) { return got == WAIT_OBJECT_0 || got == WAIT_ABANDONED; };
    DWORD got = WaitForSingleObject(mutex.get(), 0);
    if (owned(got)) return publish(HeldMutex(std::move(mutex)), published);
    if (got != WAIT_TIMEOUT) return FirstStart{};

    // No window yet: the first is still starting, or asks about the runtime. This start ends quietly.
    DWORD pid = holder(published);
    HWND window = pid ? windowOf(pid) : nullptr;
    if (!window) return std::nullopt;
    if (IsWindowVisible(window)) {
        bringToFront(window, pid);
        return std::nullopt;
    }
    // A hidden window: the first is closing. This start takes its place once it has ended.
    if (owned(WaitForSingleObject(mutex.get(), closingWait))) return publish(HeldMutex(std::move(mutex)), published);
    return std::nullopt;
}

}  // namespace tovu
