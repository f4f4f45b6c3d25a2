// The launcher's pure rules: run natively with sanitizers and again under Wine.
#include "core.hpp"
#include "navigation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

using namespace tovu;

TEST(WindowSize, FollowsTheWorkArea) {
    struct Case { long w, h; WindowSize expect; };
    const Case cases[] = {
        {1920, 1040, {1160, 860}}, {1366, 728, {1160, 698}}, {1280, 680, {1160, 652}},
        {1195, 895, {1159, 859}},  {1024, 728, {993, 698}},  {800, 560, {776, 537}},
        {1196, 896, {1160, 860}},  {3840, 2160, {1160, 860}},
    };
    for (const auto& c : cases) {
        // An offset work area (taskbar on the left or top) must give the same size.
        for (long origin : {0L, 200L}) {
            WorkArea area{origin, origin, origin + c.w, origin + c.h};
            EXPECT_EQ(windowSize(&area), c.expect) << c.w << " by " << c.h << " at " << origin;
        }
    }
}

TEST(WindowSize, FailedQueryGivesTheCap) {
    EXPECT_EQ(windowSize(nullptr), (WindowSize{1160, 860}));
}

TEST(WindowSize, EmptyOrInvertedAreaGivesZeroNotWrapAround) {
    WorkArea inverted{100, 100, 0, 0};
    EXPECT_EQ(windowSize(&inverted), (WindowSize{0, 0}));
}

TEST(WindowSize, MinimumFollowsTheMonitorAndNeverLeavesLessThanTheNarrowestLayout) {
    struct Case { unsigned window, system; WindowSize expect; const char* what; };
    const Case cases[] = {
        {96, 96, {380, 570}, "100 %"},
        {120, 120, {380, 570}, "125 %"},
        {144, 144, {380, 570}, "150 %"},
        {144, 96, {570, 855}, "a 150 % monitor beside a 100 % primary"},
        {192, 192, {507, 760}, "200 %: the narrowest layout, not half of it"},
        {192, 96, {760, 1140}, "a 200 % monitor beside a 100 % primary"},
        {96, 144, {254, 380}, "a 100 % monitor beside a 150 % primary: the same viewport as there"},
        {240, 240, {634, 950}, "250 %"},
        {0, 0, {380, 570}, "no answer counts as 100 %"},
    };
    for (const auto& c : cases) EXPECT_EQ(scaledMinimum(minimumWindowSize, c.window, c.system), c.expect) << c.what;
}

TEST(DpiAwareness, EachDeclarationIsTriedOnlyWhenTheNewerOneIsMissingOrRefused) {
    constexpr std::int32_t ok = 0, accessDenied = static_cast<std::int32_t>(0x80070005),
                           invalidArgument = static_cast<std::int32_t>(0x80070057);
    struct Case {
        std::optional<bool> v2;
        std::optional<std::int32_t> perMonitor;
        std::optional<bool> system;
        DpiAwareness expect;
        std::string calls;
    };
    const Case cases[] = {
        {true, ok, true, DpiAwareness::perMonitorV2, "2"},
        {false, ok, true, DpiAwareness::perMonitor, "2 1"},
        {std::nullopt, ok, true, DpiAwareness::perMonitor, "2 1"},
        // Already declared (as Wine declares every process): the older call would change nothing.
        {false, accessDenied, true, DpiAwareness::alreadyDeclared, "2 1"},
        {false, invalidArgument, true, DpiAwareness::system, "2 1 0"},
        {std::nullopt, std::nullopt, true, DpiAwareness::system, "2 1 0"},
        {std::nullopt, std::nullopt, false, DpiAwareness::none, "2 1 0"},
        {std::nullopt, std::nullopt, std::nullopt, DpiAwareness::none, "2 1 0"},
    };
    for (const auto& c : cases) {
        std::string calls;
        auto called = [&](const char* name) { calls += calls.empty() ? name : std::string(" ") + name; };
        auto result = declareDpiAwareness({
            [&] { called("2"); return c.v2; },
            [&] { called("1"); return c.perMonitor; },
            [&] { called("0"); return c.system; },
        });
        EXPECT_EQ(result, c.expect) << c.calls;
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(Navigation, NothingBeforeThePageThenOnlyThePageAsTheWebViewNamesIt) {
    NavigationGate gate;
    EXPECT_FALSE(gate.allows("file:///C:/Users/a/AppData/Local/Tovu/Tovu.html")) << "before our own navigation";
    gate.pageRequested();
    // The first one after ours is the page, in the web view's own spelling.
    const std::string page = "file:///C:/Users/G%c3%a4ste%20%231/AppData/Local/Tovu/Tovu.html";
    EXPECT_TRUE(gate.allows(page + "#start"));
    struct Case { std::string uri; bool allowed; };
    const Case cases[] = {
        {page, true},                      // a reload
        {page + "#focus", true},           // a fragment
        {page + "#", true},
        {"https://example.org/", false},
        {"file:///C:/Windows/win.ini", false},
        {page + "x", false},
        {page.substr(0, page.size() - 1), false},
        {"file:///C:/Users/G%C3%A4ste%20%231/AppData/Local/Tovu/Tovu.html", false},  // only one spelling is the page
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(gate.allows(c.uri), c.allowed) << c.uri;
}

TEST(Paths, JoinAndClean) {
    struct Case { const char* base; const char* name; const char* expect; };
    const Case cases[] = {
        {R"(C:\Users\a\AppData\Local)", "Tovu", R"(C:\Users\a\AppData\Local\Tovu)"},
        {R"(C:\Users\a\AppData\Local\)", "Tovu", R"(C:\Users\a\AppData\Local\Tovu)"},
        {"C:/Users/a//AppData/Local/", "Tovu", R"(C:\Users\a\AppData\Local\Tovu)"},
        {R"(C:\Users\a\.\b\..\Local)", "Tovu.html", R"(C:\Users\a\Local\Tovu.html)"},
        {R"(C:\..\x)", "y", R"(C:\x\y)"},
        {R"(\\server\share\Tovu)", "Tovu.html", R"(\\server\share\Tovu\Tovu.html)"},
        {"//server/share/", "Tovu", R"(\\server\share\Tovu)"},
        {R"(..\a)", "b", R"(..\a\b)"},
        {"", "Tovu", "Tovu"},
        {R"(C:\a\)", "", R"(C:\a)"},
        {"C:\\", "Tovu", R"(C:\Tovu)"},
    };
    for (const auto& c : cases) EXPECT_EQ(joinPath(c.base, c.name), c.expect) << c.base << " + " << c.name;
}

TEST(Paths, CleanKeepsRootsAndNeverReturnsEmpty) {
    EXPECT_EQ(cleanPath("C:\\"), "C:\\");
    EXPECT_EQ(cleanPath("C:/.."), "C:\\");
    EXPECT_EQ(cleanPath(""), ".");
    EXPECT_EQ(cleanPath("a\\.."), ".");
}

TEST(Paths, AbsoluteOnlyWithAVolumeAndARoot) {
    struct Case { const char* path; bool absolute; };
    const Case cases[] = {
        {R"(C:\Users\Gast\AppData\Local\Temp\)", true}, {"C:/Temp", true}, {R"(C:\)", true},
        {R"(\\server\share\Temp)", true}, {"C:Temp", false}, {R"(\Temp)", false}, {"Temp", false},
        {".", false}, {"", false}, {R"(\\server\share)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << c.path;
}

TEST(Texts, HexDigits) {
    EXPECT_EQ(hex(0), "0");
    EXPECT_EQ(hex(0x10000), "10000");
    EXPECT_EQ(hex(0xC3, 2, true), "C3");
    EXPECT_EQ(hex(0x7, 2, true), "07");
    EXPECT_EQ(hex(0x80070002, 8), "80070002");
    EXPECT_EQ(hex(0x2, 8), "00000002");
}

TEST(Texts, AFailedStepNamesItselfAndItsCode) {
    EXPECT_EQ(stepFailed("CreateCoreWebView2Controller", 0x8007139F), "CreateCoreWebView2Controller: 0x8007139F");
    EXPECT_EQ(stepFailed("get_CoreWebView2", 0x5), "get_CoreWebView2: 0x00000005");
}

TEST(PageUrl, EscapesByteWise) {
    struct Case { const char* path; const char* url; };
    const Case cases[] = {
        {R"(C:\Users\Gast Konto\AppData\Local\Tovu\Tovu.html)",
         "file:///C:/Users/Gast%20Konto/AppData/Local/Tovu/Tovu.html"},
        {"C:\\Users\\G\xC3\xA4ste #1\\AppData\\Local\\Tovu\\Tovu.html",
         "file:///C:/Users/G%C3%A4ste%20%231/AppData/Local/Tovu/Tovu.html"},
        {R"(\\server\share\Tovu\Tovu.html)", "file://///server/share/Tovu/Tovu.html"},
        {R"(C:\a-_.~$&+,;=@b\%?!"'()[]{}<>^`|.html)",
         "file:///C:/a-_.~$&+,;=@b/%25%3F%21%22%27%28%29%5B%5D%7B%7D%3C%3E%5E%60%7C.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(pageUrl(c.path), c.url);
}

TEST(Texts, ExitStatus) {
    struct Case { std::uint32_t code; const char* text; };
    const Case cases[] = {
        {1, "exit status 1"}, {1602, "exit status 1602"}, {65535, "exit status 65535"},
        {65536, "exit status 0x10000"}, {0xC0000005, "exit status 0xc0000005"}, {0xFFFFFFFF, "exit status 0xffffffff"},
    };
    for (const auto& c : cases) EXPECT_EQ(exitStatusText(c.code), c.text);
}

TEST(Texts, OperationErrorAndTempNames) {
    EXPECT_EQ(operationError("mkdir", R"(C:\x\Tovu)", "Access is denied."), R"(mkdir C:\x\Tovu: Access is denied.)");
    EXPECT_EQ(tempPageName(0), "tovu-0.html");
    EXPECT_EQ(tempPageName(4294967295u), "tovu-4294967295.html");
    EXPECT_EQ(installerFolderName(7), "Tovu-WebView2-7");
}

TEST(Paths, LoaderFolderKeepsTheDigestsLeadingZeros) {
    std::array<unsigned char, 32> digest;
    digest.fill(0xEE);
    const unsigned char leading[8] = {0x00, 0x0A, 0xFF, 0x10, 0x01, 0x02, 0x03, 0x04};
    std::copy(std::begin(leading), std::end(leading), digest.begin());
    EXPECT_EQ(loaderFolder(R"(C:\Users\Gast\AppData\Local\Tovu)", digest),
              R"(C:\Users\Gast\AppData\Local\Tovu\Loader\000aff1001020304)");
    EXPECT_EQ(tempLoaderName(12), "tovu-12.tmp");
}

TEST(Texts, InstallerCommandLineQuotesOnlyWhenNeeded) {
    EXPECT_EQ(installerCommandLine(R"(C:\Temp\Tovu-WebView2-1\MicrosoftEdgeWebview2Setup.exe)"),
              R"(C:\Temp\Tovu-WebView2-1\MicrosoftEdgeWebview2Setup.exe /install)");
    EXPECT_EQ(installerCommandLine(R"(C:\Gast Konto\Temp\S.exe)"), R"("C:\Gast Konto\Temp\S.exe" /install)");
    EXPECT_EQ(installerCommandLine("C:\\Tab\there\\S.exe"), "\"C:\\Tab\there\\S.exe\" /install");
}

TEST(Texts, QuestionTitleUsesAMiddleDot) {
    EXPECT_EQ(questionTitle, "Tovu \u00B7 WebView2");
}

TEST(InstalledVersion, ResultCodes) {
    struct Case { std::uint32_t result; std::optional<std::string> text; bool available, error; };
    const Case cases[] = {
        {0, "120.0.2210.91", true, false},
        {0, "0.0.0.0", false, false},
        {0, "", false, false},
        {0, std::nullopt, false, false},
        {0x80070002, std::nullopt, false, false},
        {0x00000002, std::nullopt, false, false},
        {0x80004005, std::nullopt, false, true},
        {0x80070005, "1.0", false, true},
    };
    for (const auto& c : cases) {
        auto v = versionFromResult(c.result, c.text);
        EXPECT_EQ(runtimeAvailable(v), c.available) << std::hex << c.result;
        EXPECT_EQ(v.error.has_value(), c.error) << std::hex << c.result;
    }
}
