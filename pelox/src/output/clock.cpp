/*
 * Supplies the current instant, taking a readable PELOX_NOW date-time over the system clock, and
 * turns second counts into short age text; saturating_seconds_between subtracts them without
 * overflowing.
 */
#include "output/clock.hpp"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "text_utf8.hpp"

namespace pelox {

namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kTenHours = 36000;
constexpr std::int64_t kDay = 86400;

std::optional<PortalInstant> instant_from_env() {
    const char* text = std::getenv("PELOX_NOW");
    if (text == nullptr) return std::nullopt;
    const std::string_view view(text);
    // A value that is not valid UTF-8 counts as unset, so the system clock is used instead of
    // failing.
    if (!utf8_valid(view)) return std::nullopt;
    return parse_rfc3339(view);
}

PortalInstant system_now() {
    using namespace std::chrono;
    const auto since_epoch = system_clock::now().time_since_epoch();
    const auto secs = duration_cast<seconds>(since_epoch);
    const auto nanos = duration_cast<nanoseconds>(since_epoch - secs);
    return PortalInstant{static_cast<std::int64_t>(secs.count()), static_cast<std::int32_t>(nanos.count())};
}

}  // namespace

// Comparisons use `d` but the printed numbers use `a`, which is clamped at zero. For example, 9000
// gives 2 hours and 1800 left, so "2h30m"; 36060 reaches kTenHours, so "10h"; -5 gives "0s".
std::string format_age(std::int64_t d) {
    const std::int64_t a = d > 0 ? d : 0;
    if (d < kMinute) return fmt::format("{}s", a);
    if (d < kHour) return fmt::format("{}m", a / kMinute);
    if (d < kDay) {
        const std::int64_t hours = a / kHour;
        const std::int64_t rest = a % kHour;
        // A leftover below one minute adds no minute part: 3630 gives "1h", not "1h0m".
        if (d < kTenHours && rest >= kMinute) return fmt::format("{}h{}m", hours, rest / kMinute);
        return fmt::format("{}h", hours);
    }
    return fmt::format("{}d", a / kDay);
}

PortalInstant clock_now() {
    if (auto fixed = instant_from_env()) return *fixed;
    return system_now();
}

std::int64_t saturating_seconds_between(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    // Subtracting a negative `b` can only overflow upward, and subtracting a positive `b` only
    // downward, so the sign of `b` picks the clamp.
    if (__builtin_sub_overflow(a, b, &out))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

}  // namespace pelox
