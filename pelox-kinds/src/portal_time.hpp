// Portal timestamps: epoch milliseconds (numbers or digit strings) or
// RFC 3339 date-time texts in, RFC 3339 UTC texts with whole seconds out.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelox {

// An instant as seconds and nanoseconds since the Unix epoch. Both carry
// the instant's sign (seconds truncated toward zero): -0.5 s is {0, -500000000}.
struct PortalInstant {
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;  // |nanos| < 1'000'000'000

    auto operator<=>(const PortalInstant&) const = default;
};

// The supported range, in seconds (the years -9999 to 9999).
inline constexpr std::int64_t kPortalMinSeconds = -377705023201;
inline constexpr std::int64_t kPortalMaxSeconds = 253402207200;

// An integer number is epoch milliseconds; a string is trimmed, then read
// as epoch milliseconds when it is a decimal integer, else as a date-time.
// Floats, other types, unreadable texts and instants outside the supported
// range give none.
std::optional<PortalInstant> parse_portal_timestamp(const nlohmann::json& value);

// The text form of parse_portal_timestamp (milliseconds or a date-time).
std::optional<PortalInstant> parse_portal_timestamp_text(std::string_view text);

// A date-time text: "2024-03-01", "2024-03-01T09:05:00Z",
// "2024-03-01 09:05:00.250+01:00", "2024-03-01t09:05z[Europe/Paris]".
// The separator is 'T', 't' or a blank; seconds may carry a fraction after
// '.' or ','; the offset is "Z", "z" or +-HH[:MM[:SS]] / +-HHMM; bracketed
// annotations are read and ignored. Without an offset the time is UTC.
std::optional<PortalInstant> parse_rfc3339(std::string_view text);

// The nearest whole second (a half second goes away from the epoch),
// written as "2024-03-01T09:05:00Z".
std::string format_portal_instant(PortalInstant instant);

std::optional<std::string> portal_timestamp_to_text(const nlohmann::json& value);

// portal_timestamp_to_text of a value that may be absent (null pointer).
std::optional<std::string> portal_timestamp_text(const nlohmann::json* value);

}  // namespace pelox
