/*
 * Parses a duration typed on the command line. The text is trimmed and first read as a plain
 * decimal count of seconds. Failing that, it is read in the unit form, where each run of digits
 * closed by h, m or s is multiplied by 3600, 60 or 1 and added to a running total. Both readings
 * go through mul_add, so a value past 64 bits fails. Any failure becomes one usage error quoting
 * the untrimmed text.
 */
#include "cli/durations.hpp"

#include <fmt/format.h>

#include <limits>
#include <optional>

#include "resource_ref.hpp"
#include "text_ascii.hpp"
#include "unicode_trim.hpp"

namespace pelox {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// a * b + c, or none when it leaves 64 bits.
std::optional<std::uint64_t> mul_add(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    // Comparing a with kMax / b before multiplying keeps the product within 64 bits; b of zero
    // skips the division.
    if (b != 0 && a > kMax / b) return std::nullopt;
    const std::uint64_t product = a * b;
    if (product > kMax - c) return std::nullopt;
    return product + c;
}

std::optional<std::uint64_t> unit_form(std::string_view text) {
    std::uint64_t total = 0;
    std::optional<std::uint64_t> number;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            number = mul_add(number.value_or(0), 10, static_cast<std::uint64_t>(c - '0'));
            if (!number) return std::nullopt;
            continue;
        }
        std::uint64_t unit = 0;
        switch (c) {
            case 'h': unit = 3600; break;
            case 'm': unit = 60; break;
            case 's': unit = 1; break;
            default: return std::nullopt;
        }
        if (!number) return std::nullopt;
        // For "1h30m": 1 times 3600 gives 3600, then 30 times 60 plus 3600 gives 5400.
        const auto sum = mul_add(*number, unit, total);
        if (!sum) return std::nullopt;
        total = *sum;
        number.reset();
    }
    // Digits with no unit, as in "1h30", fail, and so does a zero total such as "0s".
    if (number || total == 0) return std::nullopt;
    return total;
}

}  // namespace

CliResult<std::uint64_t> parse_duration(std::string_view text) {
    const std::string_view trimmed = trim_unicode(text);
    // Plain digits are tried first, so "0" is accepted even though the unit form rejects a zero
    // total.
    if (const auto seconds = parse_u64_digits(trimmed)) return *seconds;
    if (const auto total = unit_form(trimmed)) return *total;
    return Err{cli_error_usage(fmt::format("invalid duration '{}': use for example 90s, 15m or 1h30m", text))};
}

}  // namespace pelox
