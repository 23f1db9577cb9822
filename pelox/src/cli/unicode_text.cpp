/*
 * Blank and white-space checks over UTF-8 text, built on the shared decoding and Unicode trimming
 * helpers.
 */
#include "cli/unicode_text.hpp"

namespace pelox {

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

bool has_unicode_white_space(std::string_view text) {
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_decode_at(text, i, cp);
        // A zero length means the decoder rejected the byte at i. Skipping one byte keeps the scan
        // moving over invalid UTF-8 instead of looping forever on the same position.
        if (n == 0) {
            ++i;
            continue;
        }
        if (is_unicode_white_space(cp)) return true;
        i += n;
    }
    return false;
}

}  // namespace pelox
