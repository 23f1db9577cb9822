// Unicode text checks of the command line, on top of the shared UTF-8 and
// trimming helpers.
#pragma once

#include <string_view>

#include "text_utf8.hpp"
#include "unicode_trim.hpp"

namespace pelox {

// True when the text is empty once Unicode white space is trimmed.
bool is_blank(std::string_view text);

// True when any code point of the text is Unicode white space.
bool has_unicode_white_space(std::string_view text);

}  // namespace pelox
