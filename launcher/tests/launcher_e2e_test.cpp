// Tovu.exe end to end under Wine and Xvfb: the page copy, the window and the error dialogs.
#include "core.hpp"
#include "e2e.hpp"
#include "win32.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace harness;
using e2e::prepare;

namespace {

HWND windowFromLog(const e2e::Run& run) {
    std::istringstream in(run.log());
    for (std::string line; std::getline(in, line);)
        if (line.rfind("controller ", 0) == 0) return reinterpret_cast<HWND>(std::stoull(line.substr(11), nullptr, 16));
    return nullptr;
}

SIZE outerSize(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return {r.right - r.left, r.bottom - r.top};
}

bool hasTempPage(const std::string& folder) {
    for (const auto& name : listFolder(folder))
        if (name.rfind("tovu-", 0) == 0) return true;
    return false;
}

}  // namespace

TEST(Resources, IconGroupPageNoManifestNoVersion) {
    HMODULE exe = LoadLibraryExW(widen(dosPath(TOVU_EXE)).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(exe);
    HRSRC group = FindResourceW(exe, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_TRUE(group);
    auto* dir = static_cast<const WORD*>(LockResource(LoadResource(exe, group)));
    EXPECT_EQ(dir[1], 1);  // icon
    EXPECT_EQ(dir[2], 6);  // images
    HRSRC page = FindResourceW(exe, MAKEINTRESOURCEW(101), RT_RCDATA);
    ASSERT_TRUE(page);
    std::string carried(static_cast<const char*>(LockResource(LoadResource(exe, page))), SizeofResource(exe, page));
    EXPECT_TRUE(carried == readFile(dosPath(TOVU_PAGE_FILE))) << "rebuild after the page changed";
    EXPECT_FALSE(FindResourceW(exe, MAKEINTRESOURCEW(1), RT_MANIFEST));
    EXPECT_FALSE(FindResourceW(exe, MAKEINTRESOURCEW(1), RT_VERSION));
    FreeLibrary(exe);
}

TEST(Window, OpensSizedNavigatesAndClosesWithZero) {
    auto run = prepare({.fakeLoader = true, .userName = "Gäste #1"});
    auto child = run.start();
    ASSERT_TRUE(waitFor([&] { return run.log().find("navigate ") != std::string::npos || !child.running(); }))
        << run.log();
    HWND hwnd = windowFromLog(run);
    ASSERT_TRUE(IsWindow(hwnd)) << run.log();

    // The page file is there, and the web view got its URL and profile folder.
    EXPECT_TRUE(readFile(run.page) == e2e::carriedPage());
    EXPECT_TRUE(run.logHas("navigate " + tovu::pageUrl(run.page))) << run.log();
    EXPECT_NE(run.log().find("navigate file:///Z:/"), std::string::npos);
    EXPECT_NE(run.log().find("G%C3%A4ste%20%231"), std::string::npos);
    EXPECT_TRUE(run.logHas("environment installed " + run.app + "\\Profil")) << run.log();
    EXPECT_TRUE(run.logHas("contextmenus 0")) << run.log();
    EXPECT_TRUE(run.logHas("devtools 0")) << run.log();

    // Class, title, style, and the size and place the rule gives.
    wchar_t cls[32] = {};
    GetClassNameW(hwnd, cls, 32);
    EXPECT_STREQ(cls, L"webview");
    EXPECT_EQ(windowText(hwnd), "Tovu");
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    tovu::WorkArea area{work.left, work.top, work.right, work.bottom};
    auto size = tovu::windowSize(&area);
    RECT r;
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.right - r.left, static_cast<LONG>(size.width));
    EXPECT_EQ(r.bottom - r.top, static_cast<LONG>(size.height));
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - static_cast<int>(size.width)) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - static_cast<int>(size.height)) / 2);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_TRUE(run.logHas("bounds 0 0 " + std::to_string(client.right) + " " + std::to_string(client.bottom)))
        << run.log();

    // The frame cannot make it smaller than the minimum; a bigger size reaches the web view.
    SetWindowPos(hwnd, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(outerSize(hwnd).cx, 380);
    EXPECT_EQ(outerSize(hwnd).cy, 570);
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
    EXPECT_FALSE(hasTempPage(run.app));
    if (!oldPage.empty()) {
        EXPECT_EQ(readFile(run.page), oldPage);
    }
}

// Keeps a page file open without any sharing for the rest of the test process.
static void lockPage(e2e::Run& r) {
    CreateDirectoryW(widen(r.app).c_str(), nullptr);
    writeFile(r.page, "old page");
    static std::vector<HANDLE> held;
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
                        return "mkdir " + r.app + ": " + tovu::systemReason(ERROR_ALREADY_EXISTS);
                    }},
        FailureCase{"LockedPageFile", lockPage,
                    [](const e2e::Run&) { return std::string("Tovu konnte seine lokalen Dateien nicht schreiben."); }},
        FailureCase{"WebViewCannotStart", [](e2e::Run& r) { r.env[L"TOVU_FAKE_ENV_FAIL"] = L"1"; },
                    [](const e2e::Run&) { return std::string("Das Anwendungsfenster konnte nicht geöffnet werden."); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageCopy, TwentyLaunchersAtOnceLeaveOneWholePage) {
    auto run = prepare();
    CreateDirectoryW(widen(run.app).c_str(), nullptr);
    writeFile(run.page, "an older page");
    std::vector<Child> children;
    for (int i = 0; i < 20; ++i) children.push_back(run.start());
    for (auto& child : children) {
        // Each one may ask about the runtime; cancelling ends it with 0.
        while (child.running()) {
            for (HWND box : windowsOf(child.pid, L"#32770")) press(box, VK_ESCAPE);
            WaitForSingleObject(child.process, 100);
        }
        EXPECT_EQ(child.wait(1s), 0u);
    }
    EXPECT_TRUE(readFile(run.page) == e2e::carriedPage());
    EXPECT_FALSE(hasTempPage(run.app));
}
