#include "unicode_text.hpp"

#include <cstdint>

namespace pelox {

namespace {

// Decodes one code point at text[i]; returns its byte length, or 0 when the
// sequence there is not well-formed.
std::size_t decode_at(std::string_view text, std::size_t i, std::uint32_t* out) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    unsigned char c = b[i];
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
        *out = c;
        return 1;
    }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return 0;
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    *out = cp;
    return len;
}

}  // namespace

bool utf8_valid(std::string_view text) {
    std::uint32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = decode_at(text, i, &cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

bool has_unicode_white_space(std::string_view text) {
    std::uint32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = decode_at(text, i, &cp);
        if (n == 0) {
            ++i;
            continue;
        }
        if (is_unicode_white_space(static_cast<char32_t>(cp))) return true;
        i += n;
    }
    return false;
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    std::uint32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = decode_at(text, i, &cp);
        if (n == 0) {
            ++units;
            ++i;
            continue;
        }
        units += cp >= 0x10000 ? 2 : 1;
        i += n;
    }
    return units;
}

}  // namespace pelox
