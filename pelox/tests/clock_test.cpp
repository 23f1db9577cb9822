/*
 * Tests the clock helpers: format_age turns a second count into short age text, clock_now takes a
 * fixed instant from PELOX_NOW or otherwise the system clock, and saturating_seconds_between
 * clamps a difference to the int64 range. Each clock_now case runs inside a ScopedNow. ScopedNow
 * sets or clears the variable for that one case and restores the earlier state when it ends, so no
 * case or later test sees a leftover value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "output/clock.hpp"

using namespace pelox;

namespace {

// Sets PELOX_NOW for one test and restores the previous value afterwards.
class ScopedNow {
public:
    // The old value is captured before anything changes. A nullopt argument unsets the variable,
    // so the unset case stays distinct from the empty-string case.
    explicit ScopedNow(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("PELOX_NOW")) old_ = old;
        if (value)
            ::setenv("PELOX_NOW", value->c_str(), 1);
        else
            ::unsetenv("PELOX_NOW");
    }
    // If the variable was unset before construction, it is removed again rather than left set to
    // an empty value.
    ~ScopedNow() {
        if (old_)
            ::setenv("PELOX_NOW", old_->c_str(), 1);
        else
            ::unsetenv("PELOX_NOW");
    }

private:
    std::optional<std::string> old_;
};

// duration_cast truncates to whole seconds, the same unit as clock_now().seconds, so the two can
// be compared directly.
std::int64_t wall_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Negative ages, even kMin, print as "0s". Only the top unit and the next one down appear, and the
// lower unit is dropped from ten hours up (36060 gives "10h", 3660 gives "1h1m"). Days stand
// alone, and kMax divided by 86400 leaves 106751991167300.
TEST(FormatAge, Boundaries) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {kMin, "0s"},
        {-90, "0s"},
        {-1, "0s"},
        {0, "0s"},
        {59, "59s"},
        {60, "1m"},
        {119, "1m"},
        {3599, "59m"},
        {3600, "1h"},
        {3659, "1h"},
        {3660, "1h1m"},
        {2 * 3600 + 30 * 60, "2h30m"},
        {35999, "9h59m"},
        {36000, "10h"},
        {36060, "10h"},
        {86399, "23h"},
        {86400, "1d"},
        {3 * 86400 + 5, "3d"},
        {kMax, "106751991167300d"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_age(c.seconds), c.text) << c.seconds;
}

// All three spellings name one second: 13:00 at +01:00 is 12:00Z, and the .5 fraction is truncated
// away.
TEST(ClockNow, FixedByPeloxNow) {
    const struct {
        const char* value;
        std::int64_t seconds;
    } cases[] = {
        {"2025-03-01T12:00:00Z", 1740830400},
        {"2025-03-01T13:00:00+01:00", 1740830400},
        {"2025-03-01T12:00:00.5Z", 1740830400},
    };
    for (const auto& c : cases) {
        ScopedNow now(std::string(c.value));
        EXPECT_EQ(clock_now().seconds, c.seconds) << c.value;
    }
}

TEST(ClockNow, UnusableOrMissingPeloxNowFallsBackToTheWallClock) {
    const std::optional<std::string> values[] = {
        std::nullopt,
        std::string("nonsense"),
        std::string(""),
        std::string("2025-13-01T00:00:00Z"),
        // A bracketed annotation holding bytes that are not UTF-8.
        std::string("2025-03-01T12:00:00Z[\xff]"),
    };
    for (const auto& value : values) {
        ScopedNow now(value);
        // Reading the wall clock before and after the call keeps the check valid even if a second
        // boundary falls in between.
        const std::int64_t before = wall_seconds();
        const std::int64_t seen = clock_now().seconds;
        const std::int64_t after = wall_seconds();
        EXPECT_GE(seen, before) << value.value_or("<unset>");
        EXPECT_LE(seen, after) << value.value_or("<unset>");
    }
}

TEST(SaturatingSecondsBetween, ClampsInsteadOfOverflowing) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(saturating_seconds_between(100, 10), 90);
    EXPECT_EQ(saturating_seconds_between(10, 100), -90);
    // kMax minus -1 would overflow, so the result clamps to kMax. Likewise kMin minus 1 clamps to
    // kMin.
    EXPECT_EQ(saturating_seconds_between(kMax, -1), kMax);
    EXPECT_EQ(saturating_seconds_between(kMin, 1), kMin);
}
