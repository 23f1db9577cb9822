#include "output/terminal_text.hpp"

#include <fmt/format.h>

#include "output/console.hpp"
#include "text_utf8.hpp"

namespace pelox {

namespace {

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

void append_escape(std::string& out, char32_t cp) {
    switch (cp) {
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case 0x1B: out += "\\e"; return;
        default: out += fmt::format("\\x{:02X}", static_cast<std::uint32_t>(cp)); return;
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
        if (is_control(cp)) {
            append_escape(out, cp);
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

void write_stderr_line(std::string_view line) { write_stderr(terminal_text(line) + "\n"); }

}  // namespace pelox
