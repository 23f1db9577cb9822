// Trimming of white space from UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace pelox {

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);

// The text without leading and trailing Unicode white space. Bytes that are
// not valid UTF-8 are never taken for white space.
std::string_view trim_unicode(std::string_view text);

// The text without leading and trailing ASCII white space (" \t\n\r\f\v").
std::string trim_ascii_white_space(std::string_view text);

}  // namespace pelox
