// Run by tests/own-prefix in a Wine prefix of its own, set to a system scale of 200 %.
#include "core.hpp"
#include "e2e.hpp"

#include <gtest/gtest.h>


using namespace harness;
using e2e::outerSize;
using e2e::windowFromLog;

TEST(Dpi, At200PercentTheMinimumLeavesTheNarrowestLayout) {
    // Read by each process as it starts: this one has started already, the launcher has not.
    DWORD dpi = 192;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi, sizeof dpi),
              ERROR_SUCCESS);
    auto run = e2e::prepare({.fakeLoader = true});
    auto child = run.start();
    ASSERT_TRUE(waitFor([&] { return run.log().find("navigate ") != std::string::npos || !child.running(); }))
        << run.log();
    HWND hwnd = windowFromLog(run);
    ASSERT_TRUE(IsWindow(hwnd)) << run.log();
    EXPECT_TRUE(run.logHas("dpi awareness 2")) << run.log();

    // Not 380 × 570, whose viewport at 200 % would be narrower than any layout of the page.
    SetWindowPos(hwnd, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(outerSize(hwnd).cx, 507);
    EXPECT_EQ(outerSize(hwnd).cy, 760);

    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(child.wait(), 0u);
}
