// Small UTF-8 helpers of the manifest reader: validation and trimming of
// Unicode white space (code points with the White_Space property).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace pelox {

// The byte offset of the first byte that does not start a well-formed UTF-8
// sequence (overlongs, surrogates and values above U+10FFFF are refused), or
// nothing when the whole text is well-formed.
std::optional<std::size_t> utf8_invalid_offset(std::string_view text);

// The text without leading and trailing Unicode white space. Bytes that are
// not valid UTF-8 are never taken for white space.
std::string_view manifest_trim(std::string_view text);

// True when nothing but Unicode white space is left (or the text is empty).
inline bool manifest_is_blank(std::string_view text) { return manifest_trim(text).empty(); }

// Decodes one code point at `pos`; gives it and its length in bytes, or
// nothing for an ill-formed sequence.
struct DecodedCodePoint {
    char32_t code_point;
    std::size_t length;
};
std::optional<DecodedCodePoint> utf8_decode_at(std::string_view text, std::size_t pos);

// Unicode White_Space (tab, line breaks, blank, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool manifest_is_space(char32_t cp);

}  // namespace pelox
