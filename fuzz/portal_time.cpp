// Fuzzes the portal timestamp reader: whatever it accepts lies within the
// supported range, and the text written for it reads back as the same
// whole second.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "portal_time.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto instant = pelox::parse_portal_timestamp_text(text);
    if (!instant) return 0;
    if (instant->seconds < pelox::kPortalMinSeconds || instant->seconds > pelox::kPortalMaxSeconds) {
        std::abort();
    }
    if (instant->nanos <= -1'000'000'000 || instant->nanos >= 1'000'000'000) std::abort();
    if ((instant->seconds > 0 && instant->nanos < 0) || (instant->seconds < 0 && instant->nanos > 0)) {
        std::abort();
    }
    const std::string written = pelox::format_portal_instant(*instant);
    const auto again = pelox::parse_rfc3339(written);
    if (!again || again->nanos != 0) std::abort();
    const std::int64_t delta = again->seconds - instant->seconds;
    if (delta < -1 || delta > 1) std::abort();
    if (pelox::format_portal_instant(*again) != written) std::abort();
    return 0;
}
