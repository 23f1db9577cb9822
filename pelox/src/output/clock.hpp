// The two time helpers that tables and messages share: the short age text
// ("5m", "2h30m", "3d") and the current instant, which PELOX_NOW can fix so
// that ages are reproducible.
#pragma once

#include <cstdint>
#include <string>

#include "portal_time.hpp"

namespace pelox {

// The age text of a count of seconds: "59s", "1m", "1h1m", "9h59m", "10h",
// "1d". Minutes are shown only below ten hours; a negative count is "0s".
std::string format_age(std::int64_t seconds);

// The instant that PELOX_NOW names when it is set to a readable date-time
// (RFC 3339, e.g. 2025-03-01T12:00:00Z), else the system's wall clock.
// An unusable PELOX_NOW is ignored without a message.
PortalInstant clock_now();

// a - b, clamped to the int64 range instead of overflowing.
std::int64_t saturating_seconds_between(std::int64_t a, std::int64_t b);

}  // namespace pelox
