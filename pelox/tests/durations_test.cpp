// Durations on the command line: plain seconds or h/m/s groups.
#include <gtest/gtest.h>

#include "durations.hpp"

namespace pelox {
namespace {

TEST(ParseDuration, ValidTexts) {
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {
        {"90s", 90},   {"15m", 900},   {"1h30m", 5400},  {"30m1h", 5400}, {"1m1m", 120},
        {"90", 90},    {"+90", 90},    {"0", 0},         {" 2h ", 7200},  {"\t45s\n", 45},
        {"0h1s", 1},   {"18446744073709551615", 18446744073709551615ull},
    };
    for (const auto& [text, seconds] : cases) {
        auto parsed = parse_duration(text);
        ASSERT_TRUE(parsed.ok()) << text;
        EXPECT_EQ(parsed.value(), seconds) << text;
    }
}

TEST(ParseDuration, InvalidTextsAreUsageErrorsQuotingTheInput) {
    for (const std::string text : {"1h30", "0s", "0h0m", "1.5h", "10 m", "1H", "h", "", "  ", "-5", "+5m", "5d",
                                   "99999999999999999999", "5124095576030432h"}) {
        auto parsed = parse_duration(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error().exit_code, 2);
        EXPECT_EQ(parsed.error().message,
                  "invalid duration '" + text + "': use for example 90s, 15m or 1h30m");
        EXPECT_FALSE(parsed.error().hint.has_value());
    }
}

}  // namespace
}  // namespace pelox
