// Tovu.exe end to end under Wine and Xvfb: the page copy, the window and the error dialogs.
#include "core.hpp"
#include "e2e.hpp"
#include "pe.hpp"
#include "resource_ids.h"
#include "win32.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

using namespace harness;
using e2e::prepare;
using e2e::outerSize;
using e2e::windowFromLog;

// The expected values come from the icon and page files on disk, so the exe has to carry their
// bytes unchanged. The module handle serves the checks for missing resources and the icon load;
// contents are read through e2e::carried.
TEST(Resources, IconGroupPageNoManifestNoVersion) {
    // Mapped as data, so none of Tovu.exe's code runs in the test process.
    HMODULE exe = LoadLibraryExW(widen(dosPath(TOVU_EXE)).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(exe);
    auto resource = [](const wchar_t* type, int id) { return e2e::carried(dosPath(TOVU_EXE), type, id); };

    // Group 1 lists images 2..7, each the image of the icon file at the same place, in language 1033.
    std::string group = resource(RT_GROUP_ICON, 1);
    std::string ico = readFile(dosPath(TOVU_ICON_FILE));
    // A 6-byte header and six entries of 14 bytes make 90. This has to be an ASSERT: the loop
    // below reads through raw pointers and would run past the end of a shorter group.
    ASSERT_EQ(group.size(), 6u + 6 * 14);
    EXPECT_EQ(group.substr(0, 6), ico.substr(0, 6));  // reserved, icon, six images
    const int sizes[] = {256, 128, 64, 48, 32, 16};
    for (int i = 0; i < 6; ++i) {
        // Both kinds of entry begin with the same 12 bytes. After them a group entry has a 2-byte
        // resource id where the file has a 4-byte offset, hence strides of 14 and 16: image 2 is
        // at 34 in the group and at 38 in the file.
        const char* entry = group.data() + 6 + 14 * i;
        const char* fileEntry = ico.data() + 6 + 16 * i;
        WORD id;
        DWORD bytes, offset;
        // Copied out rather than read through casts: these fields are not all aligned, the first
        // size standing at byte 14 of the file.
        std::memcpy(&id, entry + 12, 2);
        std::memcpy(&bytes, fileEntry + 8, 4);
        std::memcpy(&offset, fileEntry + 12, 4);
        EXPECT_EQ(id, 2 + i);
        // The cast matters for 128, which a signed char would give back as -128.
        EXPECT_EQ(static_cast<unsigned char>(entry[0]), sizes[i] & 0xFF);  // 256 is written as 0
        EXPECT_EQ(std::string(entry, 12), std::string(fileEntry, 12));
        EXPECT_TRUE(resource(RT_ICON, id) == ico.substr(offset, bytes)) << "image " << id;
    }
    // A PNG begins with one non-text byte and then these three letters, so the comparison starts
    // at index 1.
    EXPECT_EQ(resource(RT_ICON, 2).substr(1, 3), "PNG");
    // Icons and icon groups are numbered separately: id 1 is taken as a group and has to stay free
    // as a single image.
    EXPECT_FALSE(FindResourceW(exe, MAKEINTRESOURCEW(1), RT_ICON));
    EXPECT_TRUE(LoadImageW(exe, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));

    std::string carried = resource(RT_RCDATA, TOVU_PAGE);
    EXPECT_TRUE(carried == readFile(dosPath(TOVU_PAGE_FILE))) << "rebuild after the page changed";
    EXPECT_FALSE(FindResourceW(exe, MAKEINTRESOURCEW(1), RT_MANIFEST));
    EXPECT_FALSE(FindResourceW(exe, MAKEINTRESOURCEW(1), RT_VERSION));
    FreeLibrary(exe);
}

TEST(Resources, NoTimeStampsInTheImage) {
    // What makes two builds from the same inputs differ: the link time and the resource compile time.
    std::string image = readFile(dosPath(TOVU_EXE));
    // Checked before the header helpers follow offsets found in the image.
    ASSERT_EQ(pe::get<WORD>(image, 0), IMAGE_DOS_SIGNATURE);
    EXPECT_EQ(pe::fileHeader(image).TimeDateStamp, 0u);
    auto opt = pe::optionalHeader(image);
    // Debug and export directories have time stamps of their own, so both have to be absent, not
    // just the header's stamp zero.
    EXPECT_EQ(opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG].Size, 0u);
    EXPECT_EQ(opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].Size, 0u);
    // The directory gives an address in the loaded image, but the test holds the plain file, so
    // the address is turned into a file offset first.
    size_t resources = pe::fileOffset(image, opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE].VirtualAddress);
    ASSERT_NE(resources, 0u);
    // Every directory of the resource tree: types, ids, languages.
    int directories = 0;
    // Offsets inside the tree count from the start of the resource data, not from the directory
    // that holds them, so each level adds to the same base. A std::function lets the lambda call
    // itself.
    std::function<void(size_t)> walk = [&](size_t at) {
        auto dir = pe::get<IMAGE_RESOURCE_DIRECTORY>(image, resources + at);
        ++directories;
        EXPECT_EQ(dir.TimeDateStamp, 0u) << "resource directory at " << at;
        // The entries follow their directory's header directly, the named ones before the numbered
        // ones, so one index runs through both. Entries that point at data end the descent.
        for (int i = 0; i < dir.NumberOfNamedEntries + dir.NumberOfIdEntries; ++i) {
            auto entry = pe::get<IMAGE_RESOURCE_DIRECTORY_ENTRY>(
                image, resources + at + sizeof dir + i * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY));
            if (entry.DataIsDirectory) walk(entry.OffsetToDirectory);
        }
    };
    walk(0);
    // 13 in all. A second language for one resource would add a leaf and no directory, leaving
    // this count as it is.
    EXPECT_EQ(directories, 1 + 3 + 9);  // the root, three types, one per resource: six images, a group, two RCDATA
}

TEST(Window, OpensSizedNavigatesAndClosesWithZero) {
    // The name has a non-ASCII letter, a space and a # so that the page's path needs escaping when
    // it becomes a URL.
    auto run = prepare({.fakeLoader = true, .userName = "Gäste #1"});
    auto child = run.start();
    // Also stops when the child has ended, so an early exit fails at the next check with the log
    // instead of using up the whole limit.
    ASSERT_TRUE(waitFor([&] { return run.log().find("navigate ") != std::string::npos || !child.running(); }))
        << run.log();
    HWND hwnd = windowFromLog(run);
    ASSERT_TRUE(IsWindow(hwnd)) << run.log();

    // The page file is there, and the web view got its URL and profile folder.
    EXPECT_TRUE(readFile(run.page) == e2e::carriedPage());
    EXPECT_TRUE(run.logHas("navigate " + tovu::pageUrl(run.page))) << run.log();
    // The line above gets its expected URL from tovu::pageUrl itself; these two literals check
    // that function's result too. ä becomes its two UTF-8 bytes C3 A4, the space %20 and # %23; a
    // bare # would begin a fragment and cut the path short.
    EXPECT_NE(run.log().find("navigate file:///Z:/"), std::string::npos);
    EXPECT_NE(run.log().find("G%C3%A4ste%20%231"), std::string::npos);
    EXPECT_TRUE(run.logHas("environment installed " + run.app + "\\Profil")) << run.log();
    EXPECT_TRUE(run.logHas("contextmenus 0")) << run.log();
    EXPECT_TRUE(run.logHas("devtools 0")) << run.log();

    // Class, title, style, and the size and place the rule gives.
    wchar_t cls[32] = {};
    GetClassNameW(hwnd, cls, 32);
    EXPECT_STREQ(cls, L"webview");
    // The app icon, one handle for both sizes.
    EXPECT_TRUE(run.logHas("class icon one for both sizes")) << run.log();
    EXPECT_EQ(windowText(hwnd), "Tovu");
    // Masked and compared with the whole mask, since a plain test for non-zero would pass with
    // just one of its bits set.
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    tovu::WorkArea area{work.left, work.top, work.right, work.bottom};
    auto size = tovu::windowSize(&area);
    RECT r;
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.right - r.left, static_cast<LONG>(size.width));
    EXPECT_EQ(r.bottom - r.top, static_cast<LONG>(size.height));
    // The size comes from the work area but the centring from the full screen. On a screen 1280
    // wide, a window of 900 starts at (1280 - 900) / 2 = 190.
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - static_cast<int>(size.width)) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - static_cast<int>(size.height)) / 2);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_TRUE(run.logHas("bounds 0 0 " + std::to_string(client.right) + " " + std::to_string(client.bottom)))
        << run.log();

    // The frame cannot make it smaller than the minimum; a bigger size reaches the web view.
    SetWindowPos(hwnd, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The minimum applies to the outer size, frame included, so 100 by 100 ends as 380 by 570.
    EXPECT_EQ(outerSize(hwnd).cx, 380);
    EXPECT_EQ(outerSize(hwnd).cy, 570);
    // Without SWP_NOMOVE this changes the place as well as the size: the new size is looked for as
    // a bounds line, the new place as a moved line.
    SetWindowPos(hwnd, nullptr, 10, 20, 900, 700, SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(hwnd, &client);
    EXPECT_TRUE(waitFor([&] {
        return run.logHas("bounds 0 0 " + std::to_string(client.right) + " " + std::to_string(client.bottom));
    }, 10s)) << run.log();
    EXPECT_TRUE(waitFor([&] { return run.logHas("moved"); }, 10s)) << run.log();

    // Activation hands the keyboard focus to the web view.
    SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_TRUE(waitFor([&] { return run.logHas("focus 0"); }, 10s)) << run.log();

    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(child.wait(), 0u);
}

TEST(Window, ClosedWhileTheWebViewStartsEndsQuietlyWithZero) {
    auto run = prepare({.fakeLoader = true});
    // The controller's completion stays pending for longer than the test runs.
    run.env[L"TOVU_FAKE_CONTROLLER_DELAY_MS"] = L"600000";
    auto child = run.start();
    ASSERT_TRUE(waitFor([&] { return windowFromLog(run) || !child.running(); })) << run.log();
    HWND hwnd = windowFromLog(run);
    ASSERT_TRUE(IsWindow(hwnd)) << run.log();

    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    bool dialog = false;
    // The flag stays set once a dialog has been seen, so one that goes away before the process
    // ends still counts.
    waitFor([&] {
        dialog = dialog || !windowsOf(child.pid, L"#32770").empty();
        return !child.running();
    }, 30s);
    EXPECT_EQ(child.wait(), 0u);
    EXPECT_FALSE(dialog);
    // Nothing of the web view was touched after the window went.
    EXPECT_EQ(run.log().find("controller completes"), std::string::npos) << run.log();
    EXPECT_EQ(run.log().find("bounds"), std::string::npos) << run.log();
}

namespace {

// Counts whole lines equal to "focus 0". The log only gives a total, so callers compare the count
// before a message with the count after it.
int focusMoves(const e2e::Run& run) {
    std::istringstream in(run.log());
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line == "focus 0";
    return n;
}

// Returns once the window has handled the message, so the log can be read straight afterwards; a
// window that hangs holds the test for 10 s at most.
void send(HWND hwnd, UINT msg, WPARAM wp) {
    DWORD_PTR ignored;
    SendMessageTimeoutW(hwnd, msg, wp, 0, SMTO_NORMAL, 10000, &ignored);
}

}  // namespace

TEST(Window, FocusFollowsActivationAndTheEndOfFrameClicks) {
    auto run = prepare({.fakeLoader = true});
    auto child = run.start();
    ASSERT_TRUE(waitFor([&] { return run.log().find("navigate ") != std::string::npos || !child.running(); }))
        << run.log();
    HWND hwnd = windowFromLog(run);
    ASSERT_TRUE(IsWindow(hwnd)) << run.log();

    const WPARAM active = MAKEWPARAM(WA_ACTIVE, 0), inactive = MAKEWPARAM(WA_INACTIVE, 0);
    struct Case {
        const char* name;
        WPARAM before;  // the activation the window has first
        UINT msg;
        WPARAM wp;
        bool focuses;
    };
    // WM_ACTIVATE has the state in the low word and the minimised flag in the high word.
    // "Deactivated while minimised" is therefore 0x10000: not zero, yet still a deactivation,
    // which a handler testing the whole value would get wrong.
    const Case cases[] = {
        {"activated", inactive, WM_ACTIVATE, active, true},
        {"activated by a click", inactive, WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 0), true},
        {"deactivated", active, WM_ACTIVATE, inactive, false},
        {"deactivated while minimised", active, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), false},
        {"frame clicked while active", active, WM_NCLBUTTONDOWN, HTBORDER, true},
        {"move or size loop over while active", active, WM_EXITSIZEMOVE, 0, true},
        {"frame clicked while inactive", inactive, WM_NCLBUTTONDOWN, HTBORDER, false},
        {"move or size loop over while inactive", inactive, WM_EXITSIZEMOVE, 0, false},
    };
    for (const auto& c : cases) {
        // Windows of tests running alongside take the activation now and then, which sends this
        // window a real WM_ACTIVATE in between; a try that met one is made again. The answer of
        // the code itself is the same in every try.
        bool seen = false;
        for (int attempt = 0; attempt < 10 && !seen; ++attempt) {
            // The starting activation may move the focus itself, so it is sent before the count is
            // taken.
            send(hwnd, WM_ACTIVATE, c.before);
            int moves = focusMoves(run);
            send(hwnd, c.msg, c.wp);
            // With 3 moves before and 4 after, "activated" is satisfied and "deactivated" is not;
            // with 3 and 3 it is the other way round.
            seen = (focusMoves(run) > moves) == c.focuses;
        }
        EXPECT_TRUE(seen) << c.name << "\n" << run.log();
    }

    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(child.wait(), 0u);
}

// Plain function pointers, so a row can use lambdas that capture nothing. `arrange` changes the
// run between its preparation and the start; `expect` gets the run because a dialog text may
// contain its paths.
struct FailureCase {
    const char* name;
    void (*arrange)(e2e::Run&);
    std::string (*expect)(const e2e::Run&);
};

class Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failure, ShowsTheErrorDialogAndEndsWithOne) {
    const auto& c = GetParam();
    auto run = prepare({.fakeLoader = true});
    writeFile(run.folder + "\\before", "");
    c.arrange(run);
    std::string oldPage = readFile(run.page);
    auto child = run.start();
    auto box = e2e::waitForBox(child);
    ASSERT_TRUE(box.hwnd) << "no dialog";
    EXPECT_EQ(box.dialog.title, "Tovu");
    EXPECT_EQ(box.dialog.text, c.expect(run));
    EXPECT_EQ(box.dialog.buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(box.dialog.hasIcon);
    e2e::pressEnter(box);
    EXPECT_EQ(child.wait(), 1u);
    EXPECT_EQ(namesStartingWith(run.app, "tovu-"), Names{});
    if (!oldPage.empty()) {
        EXPECT_EQ(readFile(run.page), oldPage);
    }
}

// Keeps a page file open without any sharing for the rest of the test process.
static void lockPage(e2e::Run& r) {
    CreateDirectoryW(widen(r.app).c_str(), nullptr);
    writeFile(r.page, "old page");
    static std::vector<HANDLE> held;
    // Opened after the write, because sharing nothing would refuse the test's own write too. The
    // static list keeps the handle open after this function returns.
    held.push_back(CreateFileW(widen(r.page).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, Failure,
    ::testing::Values(
        FailureCase{"NoLocalAppData", [](e2e::Run& r) { r.env[L"LOCALAPPDATA"] = std::nullopt; },
                    [](const e2e::Run&) { return std::string("%LocalAppData% is not defined"); }},
        FailureCase{"EmptyLocalAppData", [](e2e::Run& r) { r.env[L"LOCALAPPDATA"] = L""; },
                    [](const e2e::Run&) { return std::string("%LocalAppData% is not defined"); }},
        FailureCase{"FileWhereTheAppFolderBelongs", [](e2e::Run& r) { writeFile(r.app, "a file"); },
                    [](const e2e::Run& r) {
                        // The reason is asked of the system rather than spelled out, as its
                        // wording depends on the system. A plain file of that name is reported as
                        // already existing, just as a folder would be.
                        return "mkdir " + r.app + ": " + tovu::systemReason(ERROR_ALREADY_EXISTS);
                    }},
        FailureCase{"LockedPageFile", lockPage,
                    [](const e2e::Run&) { return std::string("Tovu konnte seine lokalen Dateien nicht schreiben."); }},
        FailureCase{"WebViewCannotStart", [](e2e::Run& r) { r.env[L"TOVU_FAKE_ENV_FAIL"] = L"1"; },
                    [](const e2e::Run&) {
                        return std::string("Das Anwendungsfenster konnte nicht geöffnet werden.\n"
                                           "CreateCoreWebView2EnvironmentWithOptions: 0x80004005");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageCopy, TwentyLaunchersAtOnceLeaveOneWholePage) {
    auto run = prepare();
    CreateDirectoryW(widen(run.app).c_str(), nullptr);
    writeFile(run.page, "an older page");
    std::vector<Child> children;
    // All are started before the first is waited for, so that their page copies overlap.
    for (int i = 0; i < 20; ++i) children.push_back(run.start());
    for (auto& child : children) {
        // Each one may ask about the runtime; cancelling ends it with 0.
        while (child.running()) {
            // #32770 is the window class of message boxes. The box is looked for again in each
            // round, since it may not be up yet; children further down the list wait at theirs
            // meanwhile.
            for (HWND box : windowsOf(child.pid, L"#32770")) press(box, VK_ESCAPE);
            // Paces the polling, yet returns at once when the process ends.
            WaitForSingleObject(child.process, 100);
        }
        EXPECT_EQ(child.wait(1s), 0u);
    }
    // Compared with the full carried page, so neither the older page nor a mixture of two copies
    // passes.
    EXPECT_TRUE(readFile(run.page) == e2e::carriedPage());
    EXPECT_EQ(namesStartingWith(run.app, "tovu-"), Names{});
}
