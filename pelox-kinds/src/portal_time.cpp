#include "portal_time.hpp"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "unicode_trim.hpp"

namespace pelox {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kMinMillis = kPortalMinSeconds * 1000;
constexpr std::int64_t kMaxMillis = kPortalMaxSeconds * 1000;

std::optional<PortalInstant> instant_from_millis(std::int64_t millis) {
    if (millis < kMinMillis || millis > kMaxMillis) return std::nullopt;
    return PortalInstant{millis / 1000, static_cast<std::int32_t>((millis % 1000) * 1'000'000)};
}

// An optional sign and decimal digits within the signed 64-bit range.
std::optional<std::int64_t> parse_i64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate as a negative number: its range is one larger.
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (INT64_MIN + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == INT64_MIN) return std::nullopt;
        value = -value;
    }
    return value;
}

// A cursor over the date-time text.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    bool eat(char c) {
        if (peek() != c || at_end()) return false;
        ++pos_;
        return true;
    }
    // Exactly `count` decimal digits.
    std::optional<int> digits(int count) {
        if (text_.size() - pos_ < static_cast<std::size_t>(count)) return std::nullopt;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const char c = text_[pos_ + static_cast<std::size_t>(i)];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        pos_ += static_cast<std::size_t>(count);
        return value;
    }
    bool next_is_digit() const { return !at_end() && peek() >= '0' && peek() <= '9'; }
    std::size_t position() const { return pos_; }
    void advance() { ++pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

struct Clock {
    int hour = 0, minute = 0, second = 0;
    std::int64_t nanos = 0;
};

std::optional<int> read_year(Reader& in) {
    if (in.peek() == '+' || in.peek() == '-') {
        // Expanded form: a sign and six digits; "-000000" is not a year.
        const bool negative = in.peek() == '-';
        in.advance();
        const auto year = in.digits(6);
        // Years beyond 9999 lie outside the supported range anyway (and
        // would not fit the calendar's year type).
        if (!year || (negative && *year == 0) || *year > 9999) return std::nullopt;
        return negative ? -*year : *year;
    }
    return in.digits(4);
}

std::optional<Clock> read_clock(Reader& in) {
    Clock clock;
    const auto hour = in.digits(2);
    if (!hour || !in.eat(':')) return std::nullopt;
    const auto minute = in.digits(2);
    if (!minute || *hour > 23 || *minute > 59) return std::nullopt;
    clock.hour = *hour;
    clock.minute = *minute;
    if (!in.eat(':')) return clock;
    const auto second = in.digits(2);
    if (!second || *second > 60) return std::nullopt;
    clock.second = *second == 60 ? 59 : *second;  // a leap second reads as :59
    if (in.eat('.') || in.eat(',')) {
        std::int64_t scale = kNanosPerSecond;
        int count = 0;
        while (in.next_is_digit()) {
            if (++count > 9) return std::nullopt;
            scale /= 10;
            clock.nanos += (in.peek() - '0') * scale;
            in.advance();
        }
        if (count == 0) return std::nullopt;
    }
    return clock;
}

// The offset east of UTC in seconds, after a '+' or '-'.
std::optional<int> read_numeric_offset(Reader& in) {
    const bool negative = in.peek() == '-';
    in.advance();
    const auto hours = in.digits(2);
    if (!hours || *hours > 23) return std::nullopt;
    int minutes = 0, seconds = 0;
    const bool colon = in.eat(':');
    if (colon || in.next_is_digit()) {
        const auto m = in.digits(2);
        if (!m || *m > 59) return std::nullopt;
        minutes = *m;
        if (colon ? in.eat(':') : in.next_is_digit()) {
            const auto s = in.digits(2);
            if (!s || *s > 59) return std::nullopt;
            seconds = *s;
        }
    }
    const int total = *hours * 3600 + minutes * 60 + seconds;
    return negative ? -total : total;
}

// Zero or more "[...]" annotations, then the end of the text.
bool read_annotations_to_end(Reader& in) {
    while (in.eat('[')) {
        std::size_t length = 0;
        while (!in.at_end() && in.peek() != ']') {
            const char c = in.peek();
            if (c <= ' ' || c > '~' || c == '[') return false;
            in.advance();
            ++length;
        }
        if (length == 0 || !in.eat(']')) return false;
    }
    return in.at_end();
}

}  // namespace

std::optional<PortalInstant> parse_rfc3339(std::string_view text) {
    using namespace std::chrono;
    Reader in(text);
    const auto y = read_year(in);
    if (!y || !in.eat('-')) return std::nullopt;
    const auto mo = in.digits(2);
    if (!mo || !in.eat('-')) return std::nullopt;
    const auto d = in.digits(2);
    if (!d) return std::nullopt;
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    if (!date.ok()) return std::nullopt;

    Clock clock;
    int offset = 0;
    if (!in.at_end()) {
        if (!(in.eat('T') || in.eat('t') || in.eat(' '))) return std::nullopt;
        const auto read = read_clock(in);
        if (!read) return std::nullopt;
        clock = *read;
        if (in.eat('Z') || in.eat('z')) {
            offset = 0;
        } else if (in.peek() == '+' || in.peek() == '-') {
            const auto numeric = read_numeric_offset(in);
            if (!numeric) return std::nullopt;
            offset = *numeric;
        }
        if (!read_annotations_to_end(in)) return std::nullopt;
    }

    const std::int64_t days = sys_days{date}.time_since_epoch().count();
    const std::int64_t floor_seconds = days * 86400 + clock.hour * 3600 + clock.minute * 60 + clock.second - offset;
    // floor_seconds + nanos/1e9 must lie within the supported range.
    if (floor_seconds < kPortalMinSeconds || floor_seconds > kPortalMaxSeconds ||
        (floor_seconds == kPortalMaxSeconds && clock.nanos > 0)) {
        return std::nullopt;
    }
    if (floor_seconds < 0 && clock.nanos > 0) {
        return PortalInstant{floor_seconds + 1, static_cast<std::int32_t>(clock.nanos - kNanosPerSecond)};
    }
    return PortalInstant{floor_seconds, static_cast<std::int32_t>(clock.nanos)};
}

std::optional<PortalInstant> parse_portal_timestamp_text(std::string_view text) {
    const std::string_view trimmed = trim_unicode(text);
    if (const auto millis = parse_i64(trimmed)) return instant_from_millis(*millis);
    return parse_rfc3339(trimmed);
}

std::optional<PortalInstant> parse_portal_timestamp(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto millis = value.get<std::uint64_t>();
        if (millis > static_cast<std::uint64_t>(kMaxMillis)) return std::nullopt;
        return instant_from_millis(static_cast<std::int64_t>(millis));
    }
    if (value.is_number_integer()) return instant_from_millis(value.get<std::int64_t>());
    if (value.is_string()) return parse_portal_timestamp_text(value.get_ref<const std::string&>());
    return std::nullopt;
}

std::string format_portal_instant(PortalInstant instant) {
    using namespace std::chrono;
    std::int64_t seconds = instant.seconds;
    if (std::abs(static_cast<std::int64_t>(instant.nanos)) >= kNanosPerSecond / 2) {
        const std::int64_t rounded = seconds + (instant.nanos > 0 ? 1 : -1);
        if (rounded >= kPortalMinSeconds && rounded <= kPortalMaxSeconds) seconds = rounded;
    }
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    const year_month_day date{sys_days{std::chrono::days{days}}};
    const int y = static_cast<int>(date.year());
    const std::string year =
        (y >= 0 && y <= 9999) ? fmt::format("{:04}", y) : fmt::format("{}{:06}", y < 0 ? '-' : '+', std::abs(y));
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()), rest / 3600, rest % 3600 / 60, rest % 60);
}

std::optional<std::string> portal_timestamp_to_text(const nlohmann::json& value) {
    const auto instant = parse_portal_timestamp(value);
    if (!instant) return std::nullopt;
    return format_portal_instant(*instant);
}

std::optional<std::string> portal_timestamp_text(const nlohmann::json* value) {
    if (value == nullptr) return std::nullopt;
    return portal_timestamp_to_text(*value);
}

}  // namespace pelox
