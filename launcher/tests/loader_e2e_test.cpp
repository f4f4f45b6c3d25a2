// The loader choice end to end: a Tovu.exe that carries the fake loader writes it to a copy of its
// own under the app folder and has Windows load that copy; a copy it cannot write, or that Windows
// refuses, leaves the runtime missing. And the load routine itself, with a real MSVC-built DLL.
#include "core.hpp"
#include "e2e.hpp"
#include "loader.hpp"
#include "pe.hpp"
#include "resource_ids.h"
#include "runtime_windows.hpp"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>

using namespace harness;
using e2e::prepare;

namespace {

// Plants, spoils or replaces loader images, starts launchers against them, and judges each outcome
// by the fake loader's log, the launcher's windows and the files left under the app folder. The
// path helpers derive the copy's place from the SHA-256 of the carried image, so a test that
// changes those bytes also looks in another folder. Starts that should fail go through
// expectRuntimeMissing, which takes a spoiling step for before the start and a check for after the
// end. Starts that should work wait for the navigate line, compare the loaded lines and close the
// window. The LoadRoutine tests at the end call tovu::loadCopy in the test process itself.
std::span<const std::byte> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

// Each byte gives two digits, so the count is halved: 16 takes the first 8 bytes of the digest, 64
// takes all 32. If hashing fails the loop is not entered and the answer is an empty string.
std::string hexDigest(const std::string& bytes, size_t digits) {
    auto d = tovu::sha256(bytes.data(), bytes.size());
    std::string hex;
    char two[3];
    for (size_t i = 0; d && i < digits / 2; ++i) {
        std::snprintf(two, sizeof two, "%02x", d.value()[i]);
        hex += two;
    }
    return hex;
}

// Built without tovu::loaderFolder, so the folder the launcher picks is checked against a second
// derivation.
std::string copyFolder(const e2e::Run& run, const std::string& image) {
    return run.app + "\\Loader\\" + hexDigest(image, 16);
}
std::string copyOf(const e2e::Run& run, const std::string& image) {
    return copyFolder(run, image) + "\\WebView2Loader.dll";
}

std::string fakeLoader() { return readFile(dosPath(TOVU_FAKE_LOADER)); }

// The wait also stops when the launcher ends, so an early exit fails at once instead of at the
// timeout. The log is then read again, because the wait alone does not tell which of the two
// happened.
bool waitForNavigation(const e2e::Run& run, const Child& child) {
    return waitFor([&] { return run.log().find("navigate ") != std::string::npos || !child.running(); }) &&
           run.log().find("navigate ") != std::string::npos;
}

// The ASSERT returns from this helper only; the calling test goes on after it with the failure
// recorded.
void closeWindowAndExpectZero(const e2e::Run& run, Child& child) {
    auto windows = windowsOf(child.pid, L"webview");
    ASSERT_EQ(windows.size(), 1u) << run.log();
    PostMessageW(windows[0], WM_CLOSE, 0, 0);
    EXPECT_EQ(child.wait(), 0u);
}

// The lines of the log that say which images the system loaded.
std::vector<std::string> loadedLines(const e2e::Run& run) {
    std::vector<std::string> lines;
    std::string log = run.log();
    // A hit counts only at the start of the log or right after a line feed, so the word inside
    // another line is passed over. The search goes on from the end of the line. In a last line
    // without a line feed, end is npos: substr takes the rest, and the next find from npos ends
    // the loop.
    for (size_t at = 0; (at = log.find("loaded ", at)) != std::string::npos;) {
        size_t end = log.find('\n', at);
        if (at == 0 || log[at - 1] == '\n') lines.push_back(log.substr(at, end - at));
        at = end;
    }
    return lines;
}

// The file itself, not its name: a replacing rename makes a new one.
struct FileIdentity {
    // Volume serial and file index together name the file on disk. The write time is added because
    // a rewrite in place would keep the index.
    DWORD volume = 0, high = 0, low = 0;
    FILETIME written{};
    bool operator==(const FileIdentity& o) const {
        return volume == o.volume && high == o.high && low == o.low &&
               CompareFileTime(&written, &o.written) == 0;
    }
};
// Asks for attributes only and shares everything, so it gets along with other open handles. If the
// file cannot be opened, all fields stay zero, and two such answers compare equal; a caller has to
// rule that out before comparing.
FileIdentity identityOf(const std::string& path) {
    FileIdentity id;
    HANDLE f = CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (f != INVALID_HANDLE_VALUE && GetFileInformationByHandle(f, &info))
        id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, info.ftLastWriteTime};
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    return id;
}

void plant(const std::string& path, const std::string& bytes) {
    std::string folder = path.substr(0, path.rfind('\\'));
    // Makes all missing folders on the way. The result is ignored because the folder may exist
    // already.
    SHCreateDirectoryExW(nullptr, widen(folder).c_str(), nullptr);
    writeFile(path, bytes);
}

// Renames the first library the image imports, so that the search cannot find it.
void breakFirstImport(std::string& image) {
    // The directory entry and the descriptor's Name are both addresses in the loaded image, not
    // offsets in the file, so each goes through the section table before the string is touched. An
    // offset of 0 means that no section holds the address.
    auto imports = pe::optionalHeader(image).DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    size_t first = pe::fileOffset(image, imports);
    ASSERT_NE(first, 0u);
    size_t name = pe::fileOffset(image, pe::get<IMAGE_IMPORT_DESCRIPTOR>(image, first).Name);
    ASSERT_NE(name, 0u);
    // Copies 12 characters without a terminator, so the image keeps its size and layout. A name
    // such as KERNEL32.dll, also 12 long, becomes exactly tovu-missing; a longer one keeps its
    // tail and its own terminator.
    std::memcpy(image.data() + name, "tovu-missing", 12);
}

// A copy of the launcher whose carried loader is `image` instead.
void replaceCarriedLoader(const std::string& exe, const std::string& image) {
    // FALSE keeps the other resources of the executable.
    HANDLE update = BeginUpdateResourceW(widen(exe).c_str(), FALSE);
    ASSERT_TRUE(update) << GetLastError();
    // An entry is keyed by type, name and language together. With a language other than the
    // existing entry's, the update would add a second entry and leave the old one in place.
    ASSERT_TRUE(UpdateResourceW(update, RT_RCDATA, MAKEINTRESOURCEW(TOVU_LOADER),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), const_cast<char*>(image.data()),
                                static_cast<DWORD>(image.size())));
    // The changes are only queued until this call; FALSE writes them to the file instead of
    // discarding them.
    ASSERT_TRUE(EndUpdateResourceW(update, FALSE)) << GetLastError();
}

std::string carriedLoader(const std::string& exe) { return e2e::carried(exe, RT_RCDATA, TOVU_LOADER); }

// Each launcher only waits for its question, so spoilt starts run all at once.
struct Spoilt {
    const char* name;
    // Called after the run is prepared and before its launcher starts, so it may plant files under
    // the app folder or alter run.exe.
    std::function<void(e2e::Run&)> spoil;
};
void expectRuntimeMissing(const std::vector<Spoilt>& cases, const std::function<void(const e2e::Run&)>& afterwards) {
    std::vector<e2e::Run> runs;
    std::vector<Child> children;
    // With the full capacity reserved, no Run or Child is moved by a growing vector.
    runs.reserve(cases.size());
    children.reserve(cases.size());
    for (const auto& c : cases) {
        runs.push_back(prepare({.exe = TOVU_EXE_CARRIED_LOADER, .tag = c.name}));
        c.spoil(runs.back());
        // An ASSERT inside spoil leaves only that function. Without this check a launcher would
        // start in a state that was not spoilt as intended, and its result would mean nothing.
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << c.name;
        children.push_back(runs.back().start());
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto box = e2e::waitForBox(children[i]);
        ASSERT_TRUE(box.hwnd) << "no runtime question";
        EXPECT_EQ(box.dialog.text, tovu::runtimeQuestionText);
        // The fake loader writes to this log as soon as it is loaded, so an empty log shows that
        // none of its code ran.
        EXPECT_EQ(runs[i].log(), "") << "a loader ran";
        press(box.hwnd, VK_ESCAPE);
        EXPECT_EQ(children[i].wait(), 0u);
        // Comes after the wait, so the launcher has finished any cleaning up and no longer holds a
        // file.
        afterwards(runs[i]);
    }
}

}  // namespace

TEST(CarriedLoader, BuildsCarryTheLoaderOnlyWhenGivenOne) {
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two binary images.
    EXPECT_TRUE(carriedLoader(dosPath(TOVU_EXE_CARRIED_LOADER)) == fakeLoader());
    EXPECT_EQ(carriedLoader(dosPath(TOVU_EXE)), "");
}

TEST(CarriedLoader, TheCopysFolderIsNamedByTheFirstSixteenDigitsOfItsSha256) {
    // The well-known digest of "abc" checks the helper over its full length first, since the other
    // tests build their expected paths with it. The folder name below is the first 16 of these 64
    // digits.
    EXPECT_EQ(hexDigest("abc", 64), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto digest = tovu::sha256("abc", 3);
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(tovu::loaderFolder("C:\\Users\\Gast\\AppData\\Local\\Tovu", digest.value()),
              "C:\\Users\\Gast\\AppData\\Local\\Tovu\\Loader\\ba7816bf8f01cfea");
}

TEST(CarriedLoader, ALoneTovuOpensTheWindowThroughASystemLoadedCopy) {
    auto run = prepare({.exe = TOVU_EXE_CARRIED_LOADER, .userName = "Gast Konto"});
    auto child = run.start();
    ASSERT_TRUE(waitForNavigation(run, child)) << run.log();
    const std::string copy = copyOf(run, fakeLoader());
    // Comparing the whole list also rules out a second load and a load from another place.
    EXPECT_EQ(loadedLines(run), std::vector<std::string>{"loaded " + copy}) << run.log();
    // RtlPcToFileHeader finds the image of its own code, as an MSVC throw inside it needs.
    EXPECT_TRUE(run.logHas("own code in " + copy)) << run.log();
    EXPECT_TRUE(run.logHas("version installed")) << run.log();
    EXPECT_TRUE(run.logHas("navigate " + tovu::pageUrl(run.page))) << run.log();
    EXPECT_TRUE(readFile(copy) == fakeLoader());
    // An exact listing: the DLL and nothing else, so a leftover temporary file would fail here
    // too.
    EXPECT_EQ(listFolder(copyFolder(run, fakeLoader())), std::vector<std::string>{"WebView2Loader.dll"});
    closeWindowAndExpectZero(run, child);
}

TEST(CarriedLoader, ASecondStartKeepsTheEqualCopyUntouched) {
    auto run = prepare({.exe = TOVU_EXE_CARRIED_LOADER});
    const std::string copy = copyOf(run, fakeLoader());
    {
        auto first = run.start();
        ASSERT_TRUE(waitForNavigation(run, first)) << run.log();
        closeWindowAndExpectZero(run, first);
    }
    // The old time makes a rewrite show, even one that keeps the file's index. It is set after the
    // first launcher has ended, because a running one holds the copy against writing.
    ASSERT_TRUE(setOldWriteTime(copy));
    FileIdentity before = identityOf(copy);
    // A zero index means that identityOf could not open the file. The comparison at the end would
    // then hold for two failures just as for two equal files.
    ASSERT_NE(before.low | before.high, 0u);

    // Drops the lines of the first start, so that the checks below see the second one only.
    DeleteFileW(widen(run.loaderLog).c_str());
    auto second = run.start();
    ASSERT_TRUE(waitForNavigation(run, second)) << run.log();
    EXPECT_EQ(loadedLines(run), std::vector<std::string>{"loaded " + copy}) << run.log();
    closeWindowAndExpectZero(run, second);
    EXPECT_TRUE(identityOf(copy) == before) << "the equal copy was written again";
}

TEST(CarriedLoader, ASpoiltCopyIsReplacedAndTheWindowStillOpens) {
    const std::string good = fakeLoader();
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string changed = good;
    // The length stays the same and one byte differs, so a check of the size alone would accept
    // this copy. The truncated and empty cases differ in size.
    changed[changed.size() / 2] ^= 0x5A;
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"changed", changed},
        {"empty", ""},
    };
    std::vector<e2e::Run> runs;
    std::vector<Child> children;
    runs.reserve(std::size(cases));
    children.reserve(std::size(cases));
    for (const auto& c : cases) {
        runs.push_back(prepare({.exe = TOVU_EXE_CARRIED_LOADER, .tag = c.name}));
        // The spoilt bytes lie in the folder named by the good image's digest, exactly where the
        // launcher looks. The folder's name therefore says nothing about what the file holds, and
        // the launcher has to compare the content.
        plant(copyOf(runs.back(), good), c.bytes);
        children.push_back(runs.back().start());
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string copy = copyOf(runs[i], good);
        ASSERT_TRUE(waitForNavigation(runs[i], children[i])) << runs[i].log();
        EXPECT_EQ(loadedLines(runs[i]), std::vector<std::string>{"loaded " + copy}) << runs[i].log();
        EXPECT_TRUE(readFile(copy) == good);
        EXPECT_EQ(namesStartingWith(copyFolder(runs[i], good), "tovu-"), Names{});
        closeWindowAndExpectZero(runs[i], children[i]);
    }
}

TEST(CarriedLoader, LaunchersStartingAtOnceShareOneWholeCopy) {
    // All of them find a stale copy and race to replace it while the first ones already hold theirs.
    auto run = prepare({.exe = TOVU_EXE_CARRIED_LOADER});
    const std::string good = fakeLoader(), copy = copyOf(run, good);
    // Without its first byte the stale copy is one byte shorter than the good image, so each
    // launcher that meets it has to replace it.
    plant(copy, good.substr(1));
    constexpr size_t launchers = 8;
    std::vector<Child> children;
    for (size_t i = 0; i < launchers; ++i) children.push_back(run.start());
    auto count = [&](const std::string& word) {
        std::string log = run.log();
        size_t n = 0;
        // The line feed in front restricts hits to line starts, and leaves out the very first line
        // of the log. That is enough for the navigate lines counted here, since a loaded line is
        // written before them.
        for (size_t at = 0; (at = log.find("\n" + word, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    // Each loads a whole copy; one opens its window, and the others, started beside it, end.
    auto ended = [&] {
        return static_cast<size_t>(std::count_if(children.begin(), children.end(), [](auto& c) { return !c.running(); }));
    };
    // Both conditions are needed: one navigate line alone could be seen while others are still
    // starting, and seven ended launchers alone would not show that the eighth opened its window.
    EXPECT_TRUE(waitFor([&] { return count("navigate ") == 1 && ended() == launchers - 1; }, 120s)) << run.log();
    // Eight equal lines show that the launchers that ended early had loaded the shared copy as
    // well.
    EXPECT_EQ(loadedLines(run), std::vector<std::string>(launchers, "loaded " + copy)) << run.log();
    for (auto& child : children) {
        // The one launcher still running owns the window. The others have ended by themselves and
        // must have answered 0.
        if (child.running()) closeWindowAndExpectZero(run, child);
        else EXPECT_EQ(child.wait(), 0u);
    }
    EXPECT_TRUE(readFile(copy) == good);
    EXPECT_EQ(namesStartingWith(copyFolder(run, good), "tovu-"), Names{});
}

TEST(CarriedLoader, ALoaderBesideTovuIsNotLoaded) {
    auto run = prepare({.fakeLoader = true, .exe = TOVU_EXE_CARRIED_LOADER});
    auto child = run.start();
    ASSERT_TRUE(waitForNavigation(run, child)) << run.log();
    // The path in the loaded line is what tells the copy under the app folder from the loader
    // beside the executable.
    EXPECT_EQ(loadedLines(run), std::vector<std::string>{"loaded " + copyOf(run, fakeLoader())}) << run.log();
    closeWindowAndExpectZero(run, child);
}

TEST(CarriedLoader, ACopyThatCannotBeWrittenLeavesTheRuntimeMissing) {
    const std::string good = fakeLoader();
    const std::string stale = good.substr(0, good.size() / 2);
    // Held by the test without delete sharing for as long as the launcher runs: the rename must fail.
    std::vector<HANDLE> held;
    expectRuntimeMissing(
        {
            {"folder taken by a file", [](e2e::Run& r) { plant(r.app + "\\Loader", "a file, not a folder"); }},
            {"copy held open",
             [&](e2e::Run& r) {
                 // The stale copy has to be there before the handle is opened. Read sharing still
                 // lets the launcher open the file and find it different, so it gets as far as the
                 // replacing step that the handle blocks.
                 plant(copyOf(r, good), stale);
                 HANDLE h = CreateFileW(widen(copyOf(r, good)).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
                 ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
                 held.push_back(h);
             }},
        },
        [&](const e2e::Run& r) {
            // Nothing half-written is left: no temporary file, and the old copy as it was.
            EXPECT_EQ(namesStartingWith(copyFolder(r, good), "tovu-"), Names{});
            // In the first case Loader is a file, so there is no copy and nothing to compare.
            if (exists(copyOf(r, good))) {
                EXPECT_TRUE(readFile(copyOf(r, good)) == stale);
            }
        });
    // expectRuntimeMissing has waited for its launchers by now. Closing a handle earlier would let
    // the rename succeed.
    for (HANDLE h : held) CloseHandle(h);
}

TEST(CarriedLoader, ACopyThatWindowsRefusesLeavesTheRuntimeMissing) {
    const std::string good = fakeLoader();
    // Wraps a change to the image into a step for expectRuntimeMissing: copy the good image,
    // change it, store it in the run's own executable. The inner lambda captures by value because
    // it outlives this call.
    auto carrying = [good](std::function<void(std::string&)> spoil) {
        return [good, spoil](e2e::Run& r) {
            std::string image = good;
            spoil(image);
            // An ASSERT in the changing step returns from that step only, so the failure has to be
            // looked up here before the image is stored.
            if (::testing::Test::HasFatalFailure()) return;
            replaceCarriedLoader(r.exe, image);
            if (::testing::Test::HasFatalFailure()) return;
            // Reads the resource back, to show that the entry was replaced and not added beside
            // the old one.
            ASSERT_TRUE(carriedLoader(r.exe) == image);
        };
    };
    // Each spoilt image is what the launcher carries, so the copy agrees with it and the refusal
    // comes only when Windows loads it. The signature case stores the WORD 0x4D5A as the bytes 5A
    // 4D, so the file begins with ZM instead of MZ. The machine field follows the 4-byte PE
    // signature, hence the header's offset plus 4.
    expectRuntimeMissing(
        {
            {"truncated", carrying([](std::string& b) { b.resize(b.size() / 2); })},
            {"signature", carrying([](std::string& b) { ASSERT_TRUE(pe::put<WORD>(b, 0, 0x4D5A)); })},
            {"machine", carrying([](std::string& b) { ASSERT_TRUE(pe::put<WORD>(b, pe::header(b) + 4, IMAGE_FILE_MACHINE_I386)); })},
            {"import", carrying(breakFirstImport)},
        },
        [](const e2e::Run& r) {
            // The copy is whole: the carried bytes themselves, with no temporary file beside them.
            std::string image = carriedLoader(r.exe);
            // The expected folder follows from the digest of the spoilt image, not of the good
            // one.
            EXPECT_TRUE(readFile(copyOf(r, image)) == image);
            EXPECT_EQ(namesStartingWith(copyFolder(r, image), "tovu-"), Names{});
        });
}

TEST(LoadRoutine, TheCopyStaysHeldAgainstWritesAndDeletionAndIsShared) {
    std::string folder = freshFolder("load-routine-held") + "\\Loader\\copy";
    std::string image = fakeLoader();
    // Neither Loader nor copy exists yet, so loadCopy has to make both levels.
    auto first = tovu::loadCopy(folder, "WebView2Loader.dll", bytesOf(image));
    ASSERT_TRUE(first) << first.error();
    std::string path = folder + "\\WebView2Loader.dll";
    wchar_t name[MAX_PATH];
    DWORD n = GetModuleFileNameW(first.value().module, name, MAX_PATH);
    EXPECT_EQ(narrow({name, n}), path);

    // This call shares everything, so a refusal comes from what already holds the file and not
    // from its own share mode.
    HANDLE writer = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "opened for writing while held";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(widen(path).c_str())) << "deleted while held";
    // Writing another file into the folder is allowed; it is the replacing rename onto the held
    // copy that must fail.
    writeFile(folder + "\\other.dll", "other bytes");
    EXPECT_FALSE(MoveFileExW(widen(folder + "\\other.dll").c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING))
        << "replaced while held";

    // A second launcher finds the copy equal and loads it too, while the first still holds it.
    auto second = tovu::loadCopy(folder, "WebView2Loader.dll", bytesOf(image));
    ASSERT_TRUE(second) << second.error();
    // Windows maps one image per path in a process, so the second load gives the same module
    // handle and not a second image.
    EXPECT_EQ(second.value().module, first.value().module);
    EXPECT_TRUE(readFile(path) == image);
}

TEST(LoadRoutine, AThrowingMsvcDllReturnsNormally) {
    // libwebview.dll from the npm package webview-bun, built with MSVC: without a WebView2 runtime
    // webview_create throws inside and catches its own exception.
    const std::string dll = dosPath(TOVU_THROWING_DLL);
    if (!exists(dll)) GTEST_SKIP() << TOVU_THROWING_DLL << " is missing: run npm ci to install webview-bun";
    std::string image = readFile(dll);
    auto held = tovu::loadCopy(freshFolder("load-routine-throw"), "libwebview.dll", bytesOf(image));
    ASSERT_TRUE(held) << "Windows refused to load " << dll << ": " << held.error();
    using Create = void* (*)(int, void*);
    HMODULE module = held.value().module;
    // The cast by way of void (*)() is the usual form for turning a FARPROC into another function
    // type without a compiler warning.
    auto create = reinterpret_cast<Create>(reinterpret_cast<void (*)()>(GetProcAddress(module, "webview_create")));
    ASSERT_TRUE(create);
    // A null result means that the exception was thrown and caught inside the DLL. That works only
    // if the system knows the image's unwind data; otherwise the throw would end the test process
    // instead of returning here.
    EXPECT_EQ(create(0, nullptr), nullptr);
}
