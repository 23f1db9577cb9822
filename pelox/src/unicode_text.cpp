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

bool is_unicode_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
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

std::string trim_unicode(std::string_view text) {
    // Walk forward once, remembering where the first and the last non-space
    // characters are.
    std::size_t begin = text.size(), end = 0;
    std::uint32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = decode_at(text, i, &cp);
        bool space = n != 0 && is_unicode_space(cp);
        if (n == 0) n = 1;
        if (!space) {
            if (begin == text.size()) begin = i;
            end = i + n;
        }
        i += n;
    }
    if (begin >= end) return {};
    return std::string(text.substr(begin, end - begin));
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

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
