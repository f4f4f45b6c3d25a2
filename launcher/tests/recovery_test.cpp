// What the host does about each failed web view process, and how often it tries.
#include "recovery.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace tovu;

namespace {

constexpr std::uint64_t second = 1000, minute = 60 * second;

}  // namespace

TEST(Recovery, EachKindHasItsOwnAnswer) {
    struct Case { int kind; Recovery expect; };
    const Case cases[] = {
        {0, Recovery::rebuild}, {1, Recovery::reload}, {2, Recovery::reload}, {3, Recovery::reload},
        {4, Recovery::none},    {5, Recovery::none},   {6, Recovery::none},   {7, Recovery::none},
        {8, Recovery::none},    {9, Recovery::none},   {10, Recovery::none},  {-1, Recovery::none},
    };
    for (const auto& c : cases) {
        RecoveryPolicy policy;
        EXPECT_EQ(policy.onProcessFailed(c.kind, 5 * second), c.expect) << "kind " << c.kind;
    }
}

TEST(Recovery, AnUnresponsiveRendererIsReloadedOncePerEpisode) {
    RecoveryPolicy policy;
    // Reported every few seconds while it lasts: one episode, one reload.
    EXPECT_EQ(policy.onProcessFailed(2, 0), Recovery::reload);
    for (std::uint64_t t = 5 * second; t <= 60 * second; t += 5 * second)
        EXPECT_EQ(policy.onProcessFailed(2, t), Recovery::none) << t;
    // A quiet spell, then a new episode.
    EXPECT_EQ(policy.onProcessFailed(2, 60 * second + RecoveryPolicy::episodeGap), Recovery::reload);
}

TEST(Recovery, AtMostThreeRecoveriesWithinTenMinutesOfAnyKind) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::uint64_t>> failures;  // kind, time
        Recovery last;
    };
    const Case cases[] = {
        {"a fourth browser exit", {{0, 0}, {0, 1 * minute}, {0, 2 * minute}, {0, 3 * minute}}, Recovery::giveUp},
        {"the fourth just inside ten minutes", {{0, 0}, {0, 1}, {0, 2}, {1, 10 * minute - 1}}, Recovery::giveUp},
        {"the first has left the window", {{0, 0}, {0, 1}, {0, 2}, {0, 10 * minute}}, Recovery::rebuild},
        {"reloads count too", {{1, 0}, {3, 1 * minute}, {2, 2 * minute}, {0, 3 * minute}}, Recovery::giveUp},
        {"what needs no recovery does not count", {{6, 0}, {6, 1}, {4, 2}, {0, 3}, {0, 4}, {0, 5}}, Recovery::rebuild},
        {"nor does an ongoing unresponsive episode", {{2, 0}, {2, 5 * second}, {2, 10 * second}, {0, 15 * second},
                                                    {0, 20 * second}}, Recovery::rebuild},
    };
    for (const auto& c : cases) {
        RecoveryPolicy policy;
        Recovery last = Recovery::none;
        for (auto [kind, t] : c.failures) last = policy.onProcessFailed(kind, t);
        EXPECT_EQ(last, c.last) << c.what;
    }
}

TEST(Recovery, TheDialogLineNamesTheStepAndItsCode) {
    EXPECT_EQ(stepFailed("CreateCoreWebView2Controller", 0x8007139F), "CreateCoreWebView2Controller: 0x8007139F");
    EXPECT_EQ(stepFailed("CreateCoreWebView2EnvironmentWithOptions", 0x80004005),
              "CreateCoreWebView2EnvironmentWithOptions: 0x80004005");
    EXPECT_EQ(stepFailed("get_CoreWebView2", 0x5), "get_CoreWebView2: 0x00000005");
    EXPECT_EQ(RecoveryPolicy::givenUp(0), "ProcessFailed: kind 0, after 3 recoveries within 10 minutes");
}
