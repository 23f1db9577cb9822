// Small ASCII text helpers: case folding, character classes, joining and
// plain decimal numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelox {

// The character, or the text, with ASCII capitals made lowercase; every
// other byte is kept.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);

// Whether the code point is an ASCII letter or digit.
bool is_ascii_alnum(char32_t c);

// The words with `separator` between each two.
std::string join_words(const std::vector<std::string>& words, std::string_view separator);

// Reads an optional '+' followed by decimal digits only, up to 2^64-1.
std::optional<std::uint64_t> parse_u64_digits(std::string_view text);

}  // namespace pelox
