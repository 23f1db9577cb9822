// Small helpers for UTF-8 text: validation, Unicode white space, UTF-16 length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "unicode_trim.hpp"

namespace pelox {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool utf8_valid(std::string_view text);

// True when the text is empty once Unicode white space is trimmed.
bool is_blank(std::string_view text);

// True when any code point of the text is Unicode white space.
bool has_unicode_white_space(std::string_view text);

// Number of UTF-16 code units the (valid UTF-8) text takes.
std::size_t utf16_length(std::string_view text);

}  // namespace pelox
