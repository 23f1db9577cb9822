// UTF-8 helpers of the manifest reader: validation and decoding.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace pelox {

// The byte offset of the first byte that does not start a well-formed UTF-8
// sequence (overlongs, surrogates and values above U+10FFFF are refused), or
// nothing when the whole text is well-formed.
std::optional<std::size_t> utf8_invalid_offset(std::string_view text);

// Decodes one code point at `pos`; gives it and its length in bytes, or
// nothing for an ill-formed sequence.
struct DecodedCodePoint {
    char32_t code_point;
    std::size_t length;
};
std::optional<DecodedCodePoint> utf8_decode_at(std::string_view text, std::size_t pos);

}  // namespace pelox
