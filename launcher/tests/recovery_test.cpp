// What the host does about each failed web view process, and how often it tries.
#include "lifecycle.hpp"
#include "recovery.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace tovu;

namespace {

// Checks the answer for each kind of failed process, the budget that limits recoveries, and the
// texts for a failed step and for giving up. Times are plain millisecond counts passed in by the
// tests, so no clock is involved.
constexpr std::uint64_t minute = 60 * 1000;

}  // namespace

TEST(Recovery, EachKindHasItsOwnAnswer) {
    struct Case { int kind; Recovery expect; };
    const Case cases[] = {
        {0, Recovery::rebuild}, {1, Recovery::reload}, {2, Recovery::reload}, {3, Recovery::reload},
        {4, Recovery::none},    {5, Recovery::none},   {6, Recovery::none},   {7, Recovery::none},
        {8, Recovery::none},    {9, Recovery::none},   {10, Recovery::none},  {-1, Recovery::none},
    };
    for (const auto& c : cases) EXPECT_EQ(needs(c.kind), c.expect) << "kind " << c.kind;
}

TEST(Recovery, ABudgetCountsWhatWasSpentWithinItsWindow) {
    struct Case { const char* what; std::vector<std::uint64_t> spends; bool last; };
    // With three spends per 600000 ms, the spend at 0 still counts at 599999, so a fourth is
    // refused; at 600000 it has left the window and the fourth passes. In the last case the spend
    // at 3 is refused. Were it counted, 1, 2 and 3 would fill the budget at 600000.
    const Case cases[] = {
        {"a fourth within ten minutes", {0, 1 * minute, 2 * minute, 3 * minute}, false},
        {"the fourth just inside", {0, 1, 2, 10 * minute - 1}, false},
        {"the first has left the window", {0, 1, 2, 10 * minute}, true},
        {"a refused one is not counted", {0, 1, 2, 3, 10 * minute}, true},
    };
    for (const auto& c : cases) {
        Budget budget(3, 10 * minute);
        bool last = false;
        // Only the answer to the last spend is kept and compared.
        for (auto t : c.spends) last = budget.spend(t);
        EXPECT_EQ(last, c.last) << c.what;
    }
}

TEST(Recovery, TheDialogLineNamesTheStepAndItsCode) {
    EXPECT_EQ(stepFailed("CreateCoreWebView2Controller", 0x8007139F), "CreateCoreWebView2Controller: 0x8007139F");
    EXPECT_EQ(stepFailed("CreateCoreWebView2EnvironmentWithOptions", 0x80004005),
              "CreateCoreWebView2EnvironmentWithOptions: 0x80004005");
    // Short codes are padded to eight hexadecimal digits.
    EXPECT_EQ(stepFailed("get_CoreWebView2", 0x5), "get_CoreWebView2: 0x00000005");
    EXPECT_EQ(givenUp(0), "ProcessFailed: kind 0, after 3 recoveries within 10 minutes");
}
