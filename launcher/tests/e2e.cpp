#include "e2e.hpp"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <sstream>

namespace e2e {

using namespace harness;

Run prepare(const Setup& setup) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Run r;
    r.folder = freshFolder(std::string("e2e-") + info->test_suite_name() + "-" + info->name());
    r.exe = r.folder + "\\bin\\Tovu.exe";
    CreateDirectoryW(widen(r.folder + "\\bin").c_str(), nullptr);
    CopyFileW(widen(dosPath(setup.exe)).c_str(), widen(r.exe).c_str(), FALSE);
    if (setup.fakeLoader)
        CopyFileW(widen(dosPath(TOVU_FAKE_LOADER)).c_str(), widen(r.folder + "\\bin\\WebView2Loader.dll").c_str(), FALSE);
    r.local = r.folder + "\\Users\\" + setup.userName + "\\AppData\\Local";
    r.temp = r.folder + "\\Users\\" + setup.userName + "\\Temp";
    SHCreateDirectoryExW(nullptr, widen(r.local).c_str(), nullptr);
    SHCreateDirectoryExW(nullptr, widen(r.temp).c_str(), nullptr);
    r.app = r.local + "\\Tovu";
    r.page = r.app + "\\Tovu.html";
    r.loaderLog = r.folder + "\\loader.log";
    r.env = {
        {L"LOCALAPPDATA", widen(r.local)},
        {L"TEMP", widen(r.temp)},
        {L"TMP", widen(r.temp)},
        {L"TOVU_FAKE_LOG", widen(r.loaderLog)},
    };
    return r;
}

harness::Child Run::start() const {
    auto child = harness::start(exe, folder, env);
    EXPECT_TRUE(child.process) << "could not start " << exe;
    return child;
}

bool Run::logHas(const std::string& line) const {
    std::istringstream in(log());
    for (std::string l; std::getline(in, l);)
        if (l == line) return true;
    return false;
}

std::string carriedPage() { return readFile(dosPath(TOVU_PAGE_FILE)); }

Box waitForBox(const harness::Child& child) {
    Box box;
    box.hwnd = waitForWindow(child, L"#32770");
    if (box.hwnd) {
        // The text is set right after the box appears; wait until it is there.
        waitFor([&] {
            box.dialog = readDialog(box.hwnd);
            return !box.dialog.text.empty() && !box.dialog.buttons.empty();
        }, 10s);
    }
    return box;
}

}  // namespace e2e
