// Tovu.exe end to end on a machine without WebView2: the two questions with their exact texts,
// the installer run (signed stand-in) or refused (unsigned), the browser fall-back, and the
// restricted DLL search.
#include "core.hpp"
#include "e2e.hpp"
#include "runtime_windows.hpp"

#include <gtest/gtest.h>

using namespace harness;
using e2e::prepare;

namespace {

const std::string fallbackPlain =
    "WebView2 ist noch nicht verf\u00FCgbar.\n\nTovu jetzt lokal im Standardbrowser \u00F6ffnen?";
// The line stands directly under the first sentence, with a blank line after it; without an error
// that place holds only the blank line, as in fallbackPlain.
std::string fallbackWith(const std::string& line) {
    return "WebView2 ist noch nicht verf\u00FCgbar.\n" + line + "\n\nTovu jetzt lokal im Standardbrowser \u00F6ffnen?";
}

void expectRuntimeQuestion(const e2e::Box& box) {
    ASSERT_TRUE(box.hwnd) << "no runtime question";
    EXPECT_EQ(box.dialog.title, "Tovu \u00B7 WebView2");
    EXPECT_EQ(box.dialog.text, tovu::runtimeQuestionText);
    EXPECT_EQ(box.dialog.buttons.size(), 3u);
    EXPECT_TRUE(box.dialog.hasIcon);
    // Nein is the default, so pressing Enter alone does not start an installer.
    EXPECT_EQ(box.defaultButton, IDNO);
}

// The fake loader reports no runtime until the stand-in installer registers one.
void runtimeAfterInstall(e2e::Run& run, const wchar_t* exitCode, bool registers) {
    run.env[L"TOVU_FAKE_RUNTIME_MARK"] = widen(run.folder + "\\runtime.mark");
    run.env[L"TOVU_FAKE_SETUP_REGISTER"] = registers ? L"1" : L"0";
    run.env[L"TOVU_FAKE_SETUP_EXIT"] = exitCode;
    run.env[L"TOVU_FAKE_SETUP_LOG"] = widen(run.folder + "\\setup.log");
}

// Ja on the runtime question; answers the question that follows the installer, if one comes.
e2e::Box fallbackAfterJa(const harness::Child& child) {
    auto first = e2e::waitForBox(child);
    expectRuntimeQuestion(first);
    e2e::choose(first.hwnd, IDYES);
    // The first box must be gone before the next search, or waitForBox could find the same window
    // again. On a timeout the empty Box has no window handle, which the callers assert on.
    if (!waitFor([&] { return !IsWindow(first.hwnd); })) return {};
    return e2e::waitForBox(child);
}

}  // namespace

TEST(RuntimeQuestion, EnterChoosesNeinAndHandsThePagePathToTheShell) {
    auto run = prepare({.userName = "Gast Konto"});
    e2e::recordShellOpens(run);
    auto child = run.start();
    auto box = e2e::waitForBox(child);
    expectRuntimeQuestion(box);
    // Checked while the box is still open, which proves the order and not just that the file
    // exists in the end.
    EXPECT_TRUE(readFile(run.page) == e2e::carriedPage()) << "the page file is written before the question";
    e2e::pressEnter(box);
    EXPECT_EQ(child.wait(), 0u);
    // The shell's record may appear after the launcher has ended, so it is polled instead of read
    // once.
    ASSERT_TRUE(waitFor([&] { return !e2e::shellLog(run).empty(); }));
    // The quotes are part of what is searched for: a path with a blank has to arrive as one
    // argument.
    EXPECT_NE(e2e::shellLog(run).find("\"" + run.page + "\""), std::string::npos) << e2e::shellLog(run);
}

TEST(RuntimeQuestion, EscapeOrTheCloseBoxEndsWithZeroAndNothingMore) {
    for (bool escape : {true, false}) {
        auto run = prepare();
        // Recording is on although no open is expected; a browser started by mistake would leave a
        // line in the log.
        e2e::recordShellOpens(run);
        auto child = run.start();
        auto box = e2e::waitForBox(child);
        expectRuntimeQuestion(box);
        if (escape) press(box.hwnd, VK_ESCAPE);
        else PostMessageW(box.hwnd, WM_CLOSE, 0, 0);
        // Ends without a further dialog: a second box would keep it running.
        EXPECT_EQ(child.wait(30s), 0u) << (escape ? "escape" : "close box");
        EXPECT_TRUE(readFile(run.page) == e2e::carriedPage());
        EXPECT_EQ(e2e::shellLog(run), "");
    }
}

TEST(RuntimeQuestion, ReportedVersionsThatCountAsMissing) {
    for (const wchar_t* version : {L"0.0.0.0", L"hr:80070002", L"hr:80004005"}) {
        auto run = prepare({.fakeLoader = true});
        run.env[L"TOVU_FAKE_VERSION"] = version;
        auto child = run.start();
        auto box = e2e::waitForBox(child);
        expectRuntimeQuestion(box);
        // Shows that the loader was loaded and asked. Without this line, a loader that was not
        // found at all would lead to the same question and pass the test.
        EXPECT_TRUE(run.logHas("version installed")) << run.log();
        press(box.hwnd, VK_ESCAPE);
        EXPECT_EQ(child.wait(), 0u);
    }
}

TEST(Install, RuntimeThereAfterwardsOpensTheWindowWithoutASecondQuestion) {
    // Whatever the installer's exit code: a runtime that now reports a version wins.
    for (const wchar_t* exitCode : {L"0", L"1602"}) {
        auto run = prepare({.fakeLoader = true, .exe = TOVU_EXE_SIGNED_SETUP});
        runtimeAfterInstall(run, exitCode, true);
        auto child = run.start();
        auto box = e2e::waitForBox(child);
        expectRuntimeQuestion(box);
        e2e::choose(box.hwnd, IDYES);
        // The runtime question is itself a #32770 window, the class of Windows dialogs, and would
        // count as a second question if it were still open.
        ASSERT_TRUE(waitFor([&] { return !IsWindow(box.hwnd); }));
        bool secondQuestion = false;
        ASSERT_TRUE(waitFor([&] {
            // Looked up on each poll and kept once true, so a box that closes again before the
            // window opens is still remembered.
            secondQuestion = secondQuestion || !windowsOf(child.pid, L"#32770").empty();
            return run.log().find("navigate ") != std::string::npos || !child.running();
        })) << run.log();
        EXPECT_FALSE(secondQuestion);
        EXPECT_NE(readFile(run.folder + "\\setup.log").find("/install"), std::string::npos);
        // The installer's temporary folder must be gone while the launcher is still running, not
        // only after its end.
        EXPECT_EQ(namesStartingWith(run.temp, "Tovu-WebView2-"), Names{});
        auto windows = windowsOf(child.pid, L"webview");
        ASSERT_EQ(windows.size(), 1u);
        PostMessageW(windows[0], WM_CLOSE, 0, 0);
        EXPECT_EQ(child.wait(), 0u);
    }
}

TEST(Install, FailedAndStillMissingAsksAgainWithTheErrorLine) {
    auto run = prepare({.fakeLoader = true, .exe = TOVU_EXE_SIGNED_SETUP});
    // The installer fails and registers nothing, so its exit code has to appear in the second
    // question.
    runtimeAfterInstall(run, L"1602", false);
    e2e::recordShellOpens(run);
    auto child = run.start();
    auto second = fallbackAfterJa(child);
    ASSERT_TRUE(second.hwnd);
    EXPECT_EQ(second.dialog.title, "Tovu \u00B7 WebView2");
    EXPECT_EQ(second.dialog.text, fallbackWith("exit status 1602"));
    EXPECT_EQ(second.dialog.buttons.size(), 2u);
    // The default differs from the first question: Ja here opens the browser, while Ja there ran
    // the installer.
    EXPECT_EQ(second.defaultButton, IDYES);
    EXPECT_EQ(namesStartingWith(run.temp, "Tovu-WebView2-"), Names{});
    // Ja is the default here.
    e2e::pressEnter(second);
    EXPECT_EQ(child.wait(), 0u);
    ASSERT_TRUE(waitFor([&] { return !e2e::shellLog(run).empty(); }));
    EXPECT_NE(e2e::shellLog(run).find("\"" + run.page + "\""), std::string::npos);
}

TEST(Install, DoneButNoLoaderAsksWithoutAnErrorLine) {
    // No fake loader is placed here, so the runtime stays missing although the installer reports
    // success. With no error to show, the second question comes in its plain form.
    auto run = prepare({.exe = TOVU_EXE_SIGNED_SETUP});
    runtimeAfterInstall(run, L"0", false);
    e2e::recordShellOpens(run);
    auto child = run.start();
    auto second = fallbackAfterJa(child);
    ASSERT_TRUE(second.hwnd);
    EXPECT_EQ(second.dialog.text, fallbackPlain);
    // Proves that the installer did run; without this the missing error line could also mean that
    // it was skipped.
    EXPECT_NE(readFile(run.folder + "\\setup.log").find("/install"), std::string::npos);
    e2e::choose(second.hwnd, IDNO);
    EXPECT_EQ(child.wait(), 0u);
    EXPECT_EQ(e2e::shellLog(run), "");
}

TEST(Install, UnsignedInstallerIsRefusedAndNeverRun) {
    auto run = prepare();  // the development build carries the unsigned stand-in
    runtimeAfterInstall(run, L"0", true);
    auto child = run.start();
    auto second = fallbackAfterJa(child);
    ASSERT_TRUE(second.hwnd);
    EXPECT_EQ(second.dialog.text, fallbackWith(std::string(tovu::installerUntrusted)));
    EXPECT_FALSE(exists(run.folder + "\\setup.log"));
    EXPECT_EQ(namesStartingWith(run.temp, "Tovu-WebView2-"), Names{});
    e2e::choose(second.hwnd, IDNO);
    EXPECT_EQ(child.wait(), 0u);
}

TEST(DllSearch, LoaderPlantedInTheCurrentFolderOrOnThePathIsNotLoaded) {
    auto run = prepare();
    std::string planted = run.folder + "\\planted";
    CreateDirectoryW(widen(planted).c_str(), nullptr);
    for (const auto& dir : {run.folder, planted})
        CopyFileW(widen(dosPath(TOVU_FAKE_LOADER)).c_str(), widen(dir + "\\WebView2Loader.dll").c_str(), FALSE);
    wchar_t path[8192];
    GetEnvironmentVariableW(L"PATH", path, 8192);
    // The planted folder goes in front of the inherited entries, so a search along the PATH would
    // meet it first.
    run.env[L"PATH"] = widen(planted) + L";" + path;
    auto child = run.start();  // its current folder is run.folder
    auto box = e2e::waitForBox(child);
    expectRuntimeQuestion(box);
    // The planted file is the fake loader, which logs its own loading, so a load from either place
    // would show here.
    EXPECT_EQ(run.log(), "") << "a planted loader was loaded";
    press(box.hwnd, VK_ESCAPE);
    EXPECT_EQ(child.wait(), 0u);
}

TEST(DllSearch, LibrariesTheLoaderAsksForComeFromTheAppFolderOnly) {
    // The process-wide restriction: a bare-name load by the loader skips the current folder and the PATH.
    for (bool besideExe : {false, true}) {
        auto run = prepare({.fakeLoader = true});
        std::string planted = run.folder + "\\planted";
        CreateDirectoryW(widen(planted).c_str(), nullptr);
        std::wstring fake = widen(dosPath(TOVU_FAKE_LOADER));
        // The probe is the fake loader under another name, so it writes a loaded line with its own
        // path. That path tells which of the folders it came from.
        for (const auto& dir : {run.folder, planted}) CopyFileW(fake.c_str(), widen(dir + "\\tovu_probe.dll").c_str(), FALSE);
        if (besideExe) CopyFileW(fake.c_str(), widen(run.folder + "\\bin\\tovu_probe.dll").c_str(), FALSE);
        wchar_t path[8192];
        GetEnvironmentVariableW(L"PATH", path, 8192);
        run.env[L"PATH"] = widen(planted) + L";" + path;
        run.env[L"TOVU_FAKE_PROBE"] = L"tovu_probe";
        // A version that counts as missing brings up the question, a fixed point at which the run
        // can be ended with Escape.
        run.env[L"TOVU_FAKE_VERSION"] = L"0.0.0.0";
        auto child = run.start();
        auto box = e2e::waitForBox(child);
        ASSERT_TRUE(box.hwnd);
        press(box.hwnd, VK_ESCAPE);
        EXPECT_EQ(child.wait(), 0u);
        // The two passes support each other: finding the probe in bin shows that the request
        // works, so not finding it in the other pass is due to the restricted search and not to a
        // broken probe.
        if (besideExe) {
            EXPECT_TRUE(run.logHas("loaded " + run.folder + "\\bin\\tovu_probe.dll")) << run.log();
        } else {
            EXPECT_TRUE(run.logHas("probe not found")) << run.log();
            EXPECT_EQ(run.log().find("planted"), std::string::npos) << run.log();
            EXPECT_FALSE(run.logHas("loaded " + run.folder + "\\tovu_probe.dll")) << run.log();
        }
    }
}
