// The runtime decision over recorded operations.
#include "core.hpp"

#include <gtest/gtest.h>

using namespace tovu;

TEST(DecideWebView, AnswersFromTheVersionQuery) {
    struct Case { InstalledVersion version; bool expect; };
    const Case cases[] = {
        {{"120.0.2210.91", std::nullopt}, true},
        {{"0.0.0.0", std::nullopt}, false},
        {{"", std::nullopt}, false},
        {{"", "version query failed"}, false},
    };
    for (const auto& c : cases) {
        int prompts = 0, installs = 0, opens = 0;
        RuntimeOps ops{
            [&] { return c.version; },
            [&](std::string_view, unsigned) { ++prompts; return 2; },
            [&]() -> Error { ++installs; return std::nullopt; },
            [&] { ++opens; },
        };
        EXPECT_EQ(decideWebView(ops), c.expect) << c.version.version;
        EXPECT_EQ(installs, 0);
        EXPECT_EQ(opens, 0);
    }
}
