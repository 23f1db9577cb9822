#include "text_terminal.hpp"

#include "text_utf8.hpp"

namespace pelox {

namespace {

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Marks that change the order in which text is shown, break its lines
// without a control character, or take no room at all: every bidirectional
// control (the Arabic letter mark, the directional marks, embeddings,
// overrides and isolates), zero-width space and joiners, the line and
// paragraph separators, the word joiner and invisible operators, the byte
// order mark and the whole block of tag characters. Variation selectors,
// which pick how an emoji is drawn, and the soft hyphen stay as they are.
bool is_hidden_mark(char32_t cp) {
    return cp == 0x061C || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF ||
           (cp >= 0xE0000 && cp <= 0xE007F);
}

// "\xHH" up to U+00FF, "\uHHHH" up to U+FFFF and "\UHHHHHHHH" beyond, so
// that an escape never reads as a shorter one followed by digits.
void append_hex_escape(std::string& out, char32_t cp) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    const int digits = cp > 0xFFFF ? 8 : cp > 0xFF ? 4 : 2;
    out += cp > 0xFFFF ? "\\U" : cp > 0xFF ? "\\u" : "\\x";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(cp >> shift) & 0xF];
}

void append_escape(std::string& out, char32_t cp) {
    switch (cp) {
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case 0x1B: out += "\\e"; return;
        default: append_hex_escape(out, cp); return;
    }
}

}  // namespace

std::string terminal_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t length = utf8_decode_at(text, i, cp);
        if (length == 0) {
            append_escape(out, static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        if (is_control(cp) || is_hidden_mark(cp)) {
            append_escape(out, cp);
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

std::string terminal_lines(std::string_view text, std::string_view indent) {
    std::string out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        out += indent;
        out += terminal_text(text.substr(0, end));
        out += '\n';
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace pelox
