#include "e2e.hpp"

#include "resource_ids.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <map>
#include <sstream>
#include <string>

namespace e2e {

using namespace harness;

KeptOnFailure::~KeptOnFailure() {
    if (!path.empty() && !::testing::Test::HasFailure()) removeFolder(path);
}

Run prepare(const Setup& setup) {
    // Xvfb has no window manager, and Wine would wait up to two seconds for one at each hide of a
    // managed window: Tovu's windows are the unmanaged ones they really are there.
    static const LSTATUS unmanaged = RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\Tovu.exe\\X11 Driver",
                                                     L"Managed", REG_SZ, L"N", sizeof L"N");
    (void)unmanaged;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Run r;
    std::string name = std::string("e2e-") + info->test_suite_name() + "-" + info->name() +
                       (setup.tag.empty() ? "" : "-" + setup.tag);
    // A later run in the same test gets a folder of its own: Wine may still hold the last run's exe open
    // for a moment after it ended, and then its folder cannot be emptied and filled again.
    static std::map<std::string, int> runs;
    if (int n = runs[name]++) name += "-" + std::to_string(n + 1);
    r.folder = freshFolder(name);
    r.cleanup = KeptOnFailure(r.folder);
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

void recordShellOpens(Run& run) {
    // The shared test prefix gets one association, the same for every test: the recorder.
    std::wstring command = L"\"" + widen(dosPath(TOVU_SHELL_RECORDER)) + L"\" \"%1\"";
    RegSetKeyValueW(HKEY_CLASSES_ROOT, L".html", nullptr, REG_SZ, L"htmlfile", sizeof L"htmlfile");
    RegSetKeyValueW(HKEY_CLASSES_ROOT, L"htmlfile\\shell\\open\\command", nullptr, REG_SZ, command.c_str(),
                    static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    run.env[L"TOVU_SHELL_LOG"] = widen(run.folder + "\\shell.log");
}

std::string shellLog(const Run& run) { return readFile(run.folder + "\\shell.log"); }

void choose(HWND box, int id) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}

std::string carried(const std::string& exe, const wchar_t* type, int id) {
    HMODULE m = LoadLibraryExW(widen(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!m) return {};
    std::string bytes;
    if (HRSRC r = FindResourceExW(m, type, MAKEINTRESOURCEW(id), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)))
        bytes.assign(static_cast<const char*>(LockResource(LoadResource(m, r))), SizeofResource(m, r));
    FreeLibrary(m);
    return bytes;
}

// From the launcher build under test, not from the page file, which a page build may rewrite meanwhile.
std::string carriedPage() { return carried(dosPath(TOVU_EXE), RT_RCDATA, TOVU_PAGE); }

int defaultButtonOf(HWND box) {
    int id = 0;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM lp) -> BOOL {
            if ((GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                *reinterpret_cast<int*>(lp) = GetDlgCtrlID(child);
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&id));
    return id;
}

void pressEnter(const Box& box) { choose(box.hwnd, box.defaultButton); }

Box waitForBox(const harness::Child& child) {
    Box box;
    box.hwnd = waitForWindow(child, L"#32770");
    if (box.hwnd) {
        // The text is set right after the box appears; wait until it is there.
        // Text, buttons and the default button are set while the box starts up.
        waitFor([&] {
            box.dialog = readDialog(box.hwnd);
            box.defaultButton = defaultButtonOf(box.hwnd);
            return !box.dialog.text.empty() && !box.dialog.buttons.empty() && box.defaultButton != 0;
        }, 10s);
    }
    return box;
}

HWND windowFromLog(const Run& run) {
    std::istringstream in(run.log());
    for (std::string line; std::getline(in, line);)
        if (line.rfind("controller ", 0) == 0 && line.find(' ', 11) == std::string::npos)
            return reinterpret_cast<HWND>(std::stoull(line.substr(11), nullptr, 16));
    return nullptr;
}

std::vector<std::string> logLines(const Run& run) {
    std::istringstream in(run.log());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> calls(const Run& run, size_t from, std::initializer_list<std::string> kinds) {
    auto lines = logLines(run);
    std::vector<std::string> found;
    for (size_t i = from; i < lines.size(); ++i)
        for (const auto& kind : kinds)
            if (lines[i].rfind(kind, 0) == 0) found.push_back(lines[i]);
    return found;
}

std::string boundsOfClient(HWND hwnd) {
    RECT c{};
    GetClientRect(hwnd, &c);
    return "bounds 0 0 " + std::to_string(c.right) + " " + std::to_string(c.bottom);
}

void command(HWND hwnd, WPARAM sc) {
    DWORD_PTR ignored;
    SendMessageTimeoutW(hwnd, WM_SYSCOMMAND, sc, 0, SMTO_NORMAL, 10000, &ignored);
}

Started startToPage(const Run& run) {
    Started s{run.start()};
    waitFor([&] { return run.log().find("navigate ") != std::string::npos || !s.child.running(); });
    s.hwnd = windowFromLog(run);
    return s;
}

void closeWithZero(Started& s) {
    PostMessageW(s.hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(s.child.wait(), 0u);
}

SIZE outerSize(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return {r.right - r.left, r.bottom - r.top};
}

}  // namespace e2e
