/*
 * Tests parse_duration, which reads seconds from numbers with s, m or h units, or from a bare
 * number of seconds, and refuses anything else with one usage message.
 */
#include <gtest/gtest.h>

#include "cli/durations.hpp"

namespace pelox {
namespace {

TEST(ParseDuration, ValidAndInvalidTexts) {
    // Units can come in any order and repeat, adding up: 1h30m and 30m1h are 3600 + 1800 = 5400,
    // and 1m1m is 120. A bare number may have a plus and blanks around it and may reach the
    // largest 64-bit value.
    const std::pair<const char*, std::uint64_t> valid[] = {
        {"90s", 90}, {"15m", 900}, {"1h30m", 5400}, {"30m1h", 5400},  {"1m1m", 120},
        {"90", 90},  {"+90", 90},  {"0", 0},        {" 12h ", 43200}, {"18446744073709551615", 18446744073709551615ull},
    };
    for (const auto& [text, seconds] : valid) {
        const auto parsed = parse_duration(text);
        ASSERT_TRUE(parsed.ok()) << text;
        EXPECT_EQ(parsed.value(), seconds) << text;
    }
    // Refused: a number without a unit after a unit, zero with units, upper-case or unknown units,
    // signs before a unit, and 5124095576030432h, whose 5124095576030432 × 3600 =
    // 18446744073709555200 exceeds 18446744073709551615.
    for (const char* text :
         {"1h30", "0s", "0h0m", "1.5h", "10 m", "1H", "h", "", "1d", "-5", "+5m", "5124095576030432h"}) {
        const auto parsed = parse_duration(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error().exit_code, ExitCode::Usage);
        EXPECT_EQ(parsed.error().message,
                  std::string("invalid duration '") + text + "': use for example 90s, 15m or 1h30m");
    }
}

}  // namespace
}  // namespace pelox
