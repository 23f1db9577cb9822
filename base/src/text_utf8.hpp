// UTF-8 helpers: decoding, encoding, validation, lengths and the lossy
// conversion of answers read from the network.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelox {

// Decodes the UTF-8 sequence at `pos`. Returns its length in bytes and sets
// `cp`, or returns 0 when `pos` is past the end or the bytes there are not
// well-formed UTF-8 (overlong forms, surrogates and values above U+10FFFF
// are refused).
std::size_t utf8_decode_at(std::string_view text, std::size_t pos, char32_t& cp);

// Appends the UTF-8 form of a code point.
void utf8_append(std::string& out, char32_t cp);

// True when the bytes are well-formed UTF-8.
bool utf8_valid(std::string_view text);

// The byte offset of the first byte that does not start a well-formed UTF-8
// sequence, or nothing when the whole text is well-formed.
std::optional<std::size_t> utf8_invalid_offset(std::string_view text);

// The number of code points in a text (counts lead bytes; the text is
// assumed to be UTF-8).
std::size_t utf8_length(std::string_view text);

// The number of UTF-16 code units the text takes; a byte that is not part of
// well-formed UTF-8 counts as one unit.
std::size_t utf16_length(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one
// replacement per maximal invalid subpart, as the Encoding Standard does).
std::string utf8_lossy(std::string_view bytes);

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string utf8_prefix(std::string_view text, std::size_t count);

// The most characters of outside text (a file's keys and values) that one
// message quotes.
inline constexpr std::size_t kExcerptLength = 300;

// Outside text as a message quotes it: whole up to kExcerptLength
// characters; a longer text is cut there and ends with "…".
std::string text_excerpt(std::string_view text);

}  // namespace pelox
