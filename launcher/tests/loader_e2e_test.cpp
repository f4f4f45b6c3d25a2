// The loader choice end to end: a Tovu.exe that carries the fake loader maps it from memory when
// none is on disk, prefers one on disk, and treats a carried image it cannot map as no loader.
#include "core.hpp"
#include "e2e.hpp"
#include "pe.hpp"
#include "resource_ids.h"
#include "runtime_windows.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>

using namespace harness;
using e2e::prepare;

namespace {

void closeWindowAndExpectZero(const e2e::Run& run, Child& child) {
    auto windows = windowsOf(child.pid, L"webview");
    ASSERT_EQ(windows.size(), 1u) << run.log();
    PostMessageW(windows[0], WM_CLOSE, 0, 0);
    EXPECT_EQ(child.wait(), 0u);
}

// Renames the first library the image imports, so that the search cannot find it.
void breakFirstImport(std::string& image) {
    auto imports = pe::optionalHeader(image).DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    size_t first = pe::fileOffset(image, imports);
    ASSERT_NE(first, 0u);
    size_t name = pe::fileOffset(image, pe::get<IMAGE_IMPORT_DESCRIPTOR>(image, first).Name);
    ASSERT_NE(name, 0u);
    std::memcpy(image.data() + name, "tovu-missing", 12);
}

// A copy of the launcher whose carried loader is `image` instead.
void replaceCarriedLoader(const std::string& exe, const std::string& image) {
    HANDLE update = BeginUpdateResourceW(widen(exe).c_str(), FALSE);
    ASSERT_TRUE(update) << GetLastError();
    ASSERT_TRUE(UpdateResourceW(update, RT_RCDATA, MAKEINTRESOURCEW(TOVU_LOADER),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), const_cast<char*>(image.data()),
                                static_cast<DWORD>(image.size())));
    ASSERT_TRUE(EndUpdateResourceW(update, FALSE)) << GetLastError();
}

std::string carriedLoader(const std::string& exe) {
    HMODULE m = LoadLibraryExW(widen(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!m) return {};
    std::string bytes;
    if (HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(TOVU_LOADER), RT_RCDATA))
        bytes.assign(static_cast<const char*>(LockResource(LoadResource(m, r))), SizeofResource(m, r));
    FreeLibrary(m);
    return bytes;
}

}  // namespace

TEST(CarriedLoader, BuildsCarryTheLoaderOnlyWhenGivenOne) {
    EXPECT_TRUE(carriedLoader(dosPath(TOVU_EXE_CARRIED_LOADER)) == readFile(dosPath(TOVU_FAKE_LOADER)));
    EXPECT_EQ(carriedLoader(dosPath(TOVU_EXE)), "");
}

TEST(CarriedLoader, WithNoneOnDiskTheMappedCopyOpensTheWindow) {
    auto run = prepare({.exe = TOVU_EXE_CARRIED_LOADER, .userName = "Gast Konto"});
    auto child = run.start();
    ASSERT_TRUE(waitFor([&] { return run.log().find("navigate ") != std::string::npos || !child.running(); }))
        << run.log();
    EXPECT_TRUE(run.logHas("loaded from memory")) << run.log();
    EXPECT_TRUE(run.logHas("version installed")) << run.log();
    EXPECT_TRUE(run.logHas("navigate " + tovu::pageUrl(run.page))) << run.log();
    closeWindowAndExpectZero(run, child);
}

TEST(CarriedLoader, ACopyOnDiskWins) {
    auto run = prepare({.fakeLoader = true, .exe = TOVU_EXE_CARRIED_LOADER});
    auto child = run.start();
    ASSERT_TRUE(waitFor([&] { return run.log().find("navigate ") != std::string::npos || !child.running(); }))
        << run.log();
    EXPECT_TRUE(run.logHas("loaded " + run.folder + "\\bin\\WebView2Loader.dll")) << run.log();
    EXPECT_FALSE(run.logHas("loaded from memory")) << run.log();
    closeWindowAndExpectZero(run, child);
}

TEST(CarriedLoader, ImagesThatCannotBeMappedLeaveTheRuntimeMissing) {
    struct Case {
        const char* name;
        std::function<void(std::string&)> spoil;
    };
    const Case cases[] = {
        {"truncated", [](std::string& b) { b.resize(b.size() / 2); }},
        {"signature", [](std::string& b) { ASSERT_TRUE(pe::put<WORD>(b, 0, 0x4D5A)); }},
        {"machine", [](std::string& b) { ASSERT_TRUE(pe::put<WORD>(b, pe::header(b) + 4, IMAGE_FILE_MACHINE_I386)); }},
        {"import", breakFirstImport},
    };
    const std::string good = readFile(dosPath(TOVU_FAKE_LOADER));
    // All at once: each launcher only waits for its question.
    std::vector<e2e::Run> runs;
    std::vector<Child> children;
    runs.reserve(std::size(cases));
    children.reserve(std::size(cases));
    for (const auto& c : cases) {
        runs.push_back(prepare({.exe = TOVU_EXE_CARRIED_LOADER, .tag = c.name}));
        std::string image = good;
        c.spoil(image);
        ASSERT_FALSE(HasFatalFailure()) << c.name;
        replaceCarriedLoader(runs.back().exe, image);
        ASSERT_FALSE(HasFatalFailure()) << c.name;
        ASSERT_TRUE(carriedLoader(runs.back().exe) == image) << c.name;
        children.push_back(runs.back().start());
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto box = e2e::waitForBox(children[i]);
        ASSERT_TRUE(box.hwnd) << "no runtime question";
        EXPECT_EQ(box.dialog.text, tovu::runtimeQuestionText);
        EXPECT_EQ(runs[i].log(), "") << "the spoilt copy ran";
        press(box.hwnd, VK_ESCAPE);
        EXPECT_EQ(children[i].wait(), 0u);
    }
}
