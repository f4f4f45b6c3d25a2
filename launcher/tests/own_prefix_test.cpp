// Run by tests/own-prefix in a Wine prefix of its own, where no program is registered for HTML.
#include "e2e.hpp"

#include <gtest/gtest.h>

using namespace harness;

TEST(Shell, NoHtmlAssociationEndsInTheErrorDialog) {
    wchar_t cls[64];
    ASSERT_NE(RegGetValueW(HKEY_CLASSES_ROOT, L".html", nullptr, RRF_RT_REG_SZ, nullptr, cls, nullptr), ERROR_SUCCESS)
        << "this prefix has an HTML association";
    auto run = e2e::prepare({.userName = "Gast Konto"});
    auto child = run.start();
    auto question = e2e::waitForBox(child);
    ASSERT_TRUE(question.hwnd);
    e2e::pressEnter(question);  // Nein: the browser
    ASSERT_TRUE(waitFor([&] { return !IsWindow(question.hwnd); }));
    auto error = e2e::waitForBox(child);
    ASSERT_TRUE(error.hwnd);
    EXPECT_EQ(error.dialog.title, "Tovu");
    EXPECT_EQ(error.dialog.text, "Bitte \u00F6ffne diese Datei in deinem Browser.\n" + run.page);
    EXPECT_EQ(error.dialog.buttons.size(), 1u);
    e2e::pressEnter(error);
    EXPECT_EQ(child.wait(), 1u);
}
