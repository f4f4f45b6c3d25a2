// Page copy benchmark, Windows side: the launcher's check and replace of the page file against plain
// reading and writing of the same bytes, and its replace against a plain replacing rename, timed
// with the performance counter under Wine.
// Input: the page file the build carries (dist/Tovu.html), as Tovu.exe carries it.
// Output: one tab-separated line per figure: figure, Tovu ms, reference ms, unit, goal, note.
// Run: bench/run (it builds the CMake target pagecopy_bench of the Windows build and runs it under cmake/wine-run).
#include "pagecopy.hpp"
#include "resources.hpp"
#include "win32.hpp"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int samples = 9;   // the median of these is reported
constexpr int inner = 5;     // repetitions inside one sample, to lift it above the timer's noise

double nowMs() {
    static const double perMs = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f.QuadPart / 1000.0; }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart / perMs;
}

double median(std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    size_t m = xs.size() / 2;
    return xs.size() % 2 ? xs[m] : (xs[m - 1] + xs[m]) / 2;
}

// Times `inner` calls of `run`, with `prepare` before each call outside the clock.
double timeSample(const std::function<bool()>& run, const std::function<void()>& prepare) {
    double total = 0;
    for (int i = 0; i < inner; i++) {
        prepare();
        double t0 = nowMs();
        bool ok = run();
        total += nowMs() - t0;
        if (!ok) return -1;
    }
    return total / inner;
}

struct Pair {
    double tovu, ref;
};

// Alternates the two sides so that drift in the machine's load falls on both alike.
bool measure(const std::function<bool()>& tovu, const std::function<void()>& prepTovu,
             const std::function<bool()>& ref, const std::function<void()>& prepRef, Pair& result) {
    std::vector<double> t, r;
    timeSample(tovu, prepTovu);   // warm-up
    timeSample(ref, prepRef);
    for (int i = 0; i < samples; i++) {
        double a, b;
        if (i % 2) { b = timeSample(ref, prepRef); a = timeSample(tovu, prepTovu); }
        else { a = timeSample(tovu, prepTovu); b = timeSample(ref, prepRef); }
        if (a < 0 || b < 0) return false;
        t.push_back(a);
        r.push_back(b);
    }
    result = {median(t), median(r)};
    return true;
}

// ---- references: the plain work the launcher cannot do with less ----

bool readAndCompare(const std::wstring& path, std::span<const std::byte> page) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    GetFileSizeEx(f, &size);
    std::vector<std::byte> bytes(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    bool ok = ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size();
    CloseHandle(f);
    return ok && bytes.size() == page.size() && std::memcmp(bytes.data(), page.data(), page.size()) == 0;
}

bool writeNew(const std::wstring& path, std::span<const std::byte> page) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    bool ok = WriteFile(f, page.data(), static_cast<DWORD>(page.size()), &put, nullptr) && put == page.size();
    return CloseHandle(f) && ok;
}

bool writeFile(const std::wstring& path, std::span<const std::byte> page) {
    DeleteFileW(path.c_str());
    return writeNew(path, page);
}

// The least that replaces a file whole: a new file beside it, then one replacing rename. On Linux
// file systems such as ext4 that rename also forces the new file's data out to disk (auto_da_alloc).
bool writeAndReplace(const std::wstring& temp, const std::wstring& path, std::span<const std::byte> page) {
    return writeNew(temp, page) && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void line(const char* figure, const Pair& p, double goal, const std::string& note) {
    std::printf("%s\t%.3f\t%.3f\tms\t%.2f\t%s\n", figure, p.tovu, p.ref, goal, note.c_str());
}

void notAvailable(const char* figure, double goal, const char* why) {
    std::printf("%s\tn/a\t%s\tms\t%.2f\t\n", figure, why, goal);
}

}  // namespace

int main() {
    const char* checkFigure = "launcher: page check, page file current";
    const char* replaceFigure = "launcher: page replace (temp, write, close, rename)";
    const char* renameFigure = "launcher: page replace against a plain replacing rename";
    std::span<const std::byte> page = tovu::carried(TOVU_PAGE);
    if (page.empty()) {
        std::fprintf(stderr, "no embedded page\n");
        return 1;
    }

    // A folder of its own in the system's temporary folder, like the app folder in LocalAppData.
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    char base[MAX_PATH * 3];
    WideCharToMultiByte(CP_UTF8, 0, tmp, -1, base, sizeof base, nullptr, nullptr);
    std::string folder = std::string(base) + "tovu-bench-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryW(tovu::widen(folder).c_str(), nullptr);
    std::string pagePath = folder + "\\Tovu.html";
    std::string refPath = folder + "\\reference.html";
    std::wstring pageW = tovu::widen(pagePath), refW = tovu::widen(refPath);
    char mb[32];
    std::snprintf(mb, sizeof mb, "%.1f MB", page.size() / 1e6);

    int status = 0;
    Pair p;
    // Check: the page file already holds the embedded bytes, so neither side writes.
    writeFile(pageW, page);
    if (measure([&] { return tovu::pageIsCurrent(pagePath, page); }, [] {},
                [&] { return readAndCompare(pageW, page); }, [] {}, p)) {
        line(checkFigure, p, 1.2, mb);
    } else {
        notAvailable(checkFigure, 1.2, "failed: the check did not find the page current");
        status = 1;
    }

    // Replace: the page file is one byte short, so the launcher's check stops at the length and it rewrites
    // the file; the reference writes the same bytes to a new file.
    std::span<const std::byte> stale = page.first(page.size() - 1);
    if (measure([&] { return !tovu::refreshPage(folder, pagePath, page); },
                [&] { writeFile(pageW, stale); },
                [&] { return writeNew(refW, page); },
                [&] { DeleteFileW(refW.c_str()); }, p) &&
        readAndCompare(pageW, page)) {
        line(replaceFigure, p, 1.3, mb);
    } else {
        notAvailable(replaceFigure, 1.3, "failed: the replace did not leave the page file current");
        status = 1;
    }

    // The same replace against the least work that replaces a file whole, so that what the launcher
    // adds shows apart from what the file system charges for any replacing rename.
    std::wstring refTempW = refW + L".new";
    if (measure([&] { return !tovu::refreshPage(folder, pagePath, page); },
                [&] { writeFile(pageW, stale); },
                [&] { return writeAndReplace(refTempW, refW, page); },
                [&] { writeFile(refW, stale); }, p) &&
        readAndCompare(pageW, page) && readAndCompare(refW, page)) {
        line(renameFigure, p, 1.3, mb);
    } else {
        notAvailable(renameFigure, 1.3, "failed: a replace did not leave its file current");
        status = 1;
    }

    DeleteFileW(pageW.c_str());
    DeleteFileW(refW.c_str());
    DeleteFileW(refTempW.c_str());
    RemoveDirectoryW(tovu::widen(folder).c_str());
    return status;
}
