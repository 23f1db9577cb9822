#include "clock.hpp"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace pelox {

namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kTenHours = 36000;
constexpr std::int64_t kDay = 86400;

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    while (i < s.size()) {
        const unsigned char c = b[i];
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::optional<PortalInstant> instant_from_env() {
    const char* text = std::getenv("PELOX_NOW");
    if (text == nullptr) return std::nullopt;
    const std::string_view view(text);
    if (!valid_utf8(view)) return std::nullopt;
    return parse_rfc3339(view);
}

PortalInstant system_now() {
    using namespace std::chrono;
    const auto since_epoch = system_clock::now().time_since_epoch();
    const auto secs = duration_cast<seconds>(since_epoch);
    const auto nanos = duration_cast<nanoseconds>(since_epoch - secs);
    return PortalInstant{static_cast<std::int64_t>(secs.count()),
                         static_cast<std::int32_t>(nanos.count())};
}

}  // namespace

std::string format_age(std::int64_t d) {
    const std::int64_t a = d > 0 ? d : 0;
    if (d < kMinute) return fmt::format("{}s", a);
    if (d < kHour) return fmt::format("{}m", a / kMinute);
    if (d < kDay) {
        const std::int64_t hours = a / kHour;
        const std::int64_t rest = a % kHour;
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
    if (__builtin_sub_overflow(a, b, &out))
        return b < 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return out;
}

}  // namespace pelox
