// The runtime decision over recorded operations: every row of its state table.
#include "core.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace tovu;

namespace {

constexpr int answerCancel = 2, noBox = 0;
const InstalledVersion present{"120.0.2210.91", std::nullopt};
const InstalledVersion missing{"", std::nullopt};

// Plays a script: the versions each query reports, the answers each prompt gives, what the installer says.
struct Script {
    std::deque<InstalledVersion> versions;
    std::deque<int> answers;
    Error installError;
    Error shellError;
    std::vector<std::string> calls;

    RuntimeOps ops() {
        return {
            [this] {
                calls.push_back("query");
                auto v = versions.front();
                if (versions.size() > 1) versions.pop_front();
                return v;
            },
            [this](std::string_view text, unsigned flags) {
                calls.push_back("prompt " + std::to_string(flags) + " " + std::string(text));
                int a = answers.front();
                answers.pop_front();
                return a;
            },
            [this] {
                calls.push_back("install");
                return installError;
            },
            [this] {
                calls.push_back("open");
                return shellError;
            },
        };
    }
};

const std::string runtimeQ = "prompt 323 " + std::string(runtimeQuestionText);
std::string fallbackQ(const Error& e) { return "prompt 36 " + fallbackQuestionText(e); }

}  // namespace

TEST(DecideWebView, StateTable) {
    struct Case {
        const char* name;
        std::deque<InstalledVersion> versions;
        std::deque<int> answers;
        Error installError;
        bool expect;
        std::vector<std::string> calls;
    };
    const Error exit1602 = "exit status 1602";
    const Case cases[] = {
        {"available", {present}, {}, {}, true, {"query"}},
        {"0.0.0.0 counts as missing", {{"0.0.0.0", std::nullopt}}, {answerCancel}, {}, false, {"query", runtimeQ}},
        {"query error counts as missing", {{"", "failed"}}, {answerCancel}, {}, false, {"query", runtimeQ}},
        {"Nein opens the browser", {missing}, {answerNo}, {}, false, {"query", runtimeQ, "open"}},
        {"Abbrechen or closed box ends", {missing}, {answerCancel}, {}, false, {"query", runtimeQ}},
        {"no box ends", {missing}, {noBox}, {}, false, {"query", runtimeQ}},
        {"Ja, installed, window", {missing, present}, {answerYes}, {}, true, {"query", runtimeQ, "install", "query"}},
        {"Ja, failed but runtime there, window", {missing, present}, {answerYes}, exit1602, true,
         {"query", runtimeQ, "install", "query"}},
        {"Ja, done but still missing, Ja", {missing}, {answerYes, answerYes}, {}, false,
         {"query", runtimeQ, "install", "query", fallbackQ({}), "open"}},
        {"Ja, failed, still missing, Ja", {missing}, {answerYes, answerYes}, exit1602, false,
         {"query", runtimeQ, "install", "query", fallbackQ(exit1602), "open"}},
        {"Ja, failed, still missing, Nein", {missing}, {answerYes, answerNo}, exit1602, false,
         {"query", runtimeQ, "install", "query", fallbackQ(exit1602)}},
        {"Ja, fall-back box cannot be shown", {missing}, {answerYes, noBox}, {}, false,
         {"query", runtimeQ, "install", "query", fallbackQ({})}},
    };
    for (const auto& c : cases) {
        Script s{c.versions, c.answers, c.installError, {}, {}};
        auto answer = decideWebView(s.ops());
        EXPECT_EQ(answer.openWindow, c.expect) << c.name;
        EXPECT_EQ(answer.error, std::nullopt) << c.name;
        EXPECT_EQ(s.calls, c.calls) << c.name;
    }
}

TEST(DecideWebView, ShellRefusalComesBackAsTheErrorText) {
    // Both roads to the browser: Nein on the first question, Ja on the fall-back question.
    const Error refused = openInBrowserText(R"(C:\Users\Gast Konto\AppData\Local\Tovu\Tovu.html)");
    const std::deque<int> roads[] = {{answerNo}, {answerYes, answerYes}};
    for (const auto& answers : roads) {
        Script s{{missing}, answers, {}, refused, {}};
        EXPECT_EQ(decideWebView(s.ops()), (RuntimeAnswer{false, refused})) << answers.size();
        EXPECT_EQ(s.calls.back(), "open");
    }
    EXPECT_EQ(*refused, "Bitte \u00F6ffne diese Datei in deinem Browser.\nC:\\Users\\Gast Konto\\AppData\\Local\\Tovu\\Tovu.html");
}

TEST(QuestionTexts, RuntimeQuestionWordForWord) {
    EXPECT_EQ(runtimeQuestionText,
              "Die Microsoft Edge WebView2 Runtime ist nicht verf\u00FCgbar.\n\n"
              "Ja \u2013 Microsoft-Setup starten. Es l\u00E4dt die kostenlose Runtime \u00FCber das Internet von "
              "Microsoft und installiert sie. Danach \u00F6ffnet sich Tovu.\n\n"
              "Nein \u2013 Tovu ohne Installation lokal im Standardbrowser \u00F6ffnen. Dort gespeicherte Mixe "
              "bleiben getrennt.\n\n"
              "Abbrechen \u2013 Tovu schlie\u00DFen.");
    EXPECT_EQ(runtimeQuestionFlags, 0x143u);
    EXPECT_EQ(fallbackQuestionFlags, 0x24u);
}

TEST(QuestionTexts, FallbackWithAndWithoutErrorLine) {
    EXPECT_EQ(fallbackQuestionText("exit status 1602"),
              "WebView2 ist noch nicht verf\u00FCgbar.\nexit status 1602\n\nTovu jetzt lokal im Standardbrowser \u00F6ffnen?");
    EXPECT_EQ(fallbackQuestionText(std::nullopt),
              "WebView2 ist noch nicht verf\u00FCgbar.\n\nTovu jetzt lokal im Standardbrowser \u00F6ffnen?");
}
