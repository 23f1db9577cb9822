#include "yaml_scalar_text.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "text_utf8.hpp"
#include "yaml_lines.hpp"

namespace pelox {
namespace {

bool is_white(char c) { return c == ' ' || c == '\t'; }

// One line of a span: its characters and the line break that ends it (empty
// for the span's last piece, which no line break ends).
struct SpanLine {
    std::string_view text;
    std::string_view line_break;
};

std::size_t line_break_length(std::string_view text, std::size_t at, YamlLineBreaks breaks) {
    return yaml_line_break_length(text, at, breaks == YamlLineBreaks::Yaml11);
}

// The lines of a span, one after another.
class SpanLines {
public:
    SpanLines(std::string_view span, YamlLineBreaks breaks) : span_(span), breaks_(breaks) {}

    // The next line, or nothing past the last piece.
    std::optional<SpanLine> next() {
        if (done_) return std::nullopt;
        for (std::size_t at = start_; at < span_.size(); ++at) {
            if (const std::size_t length = line_break_length(span_, at, breaks_); length > 0) {
                const SpanLine line{span_.substr(start_, at - start_), span_.substr(at, length)};
                start_ = at + length;
                return line;
            }
        }
        done_ = true;
        return SpanLine{span_.substr(start_), {}};
    }

private:
    std::string_view span_;
    YamlLineBreaks breaks_;
    std::size_t start_ = 0;
    bool done_ = false;
};

// LS and PS are kept in the text as the line breaks they are; every other
// line break is read as LF.
bool is_kept_as_is(std::string_view line_break) { return line_break.size() == 3; }

std::string_view as_read(std::string_view line_break) { return is_kept_as_is(line_break) ? line_break : "\n"; }

// One line of a flow scalar as it reads, with the white space at its start
// and its end left out where it is folded away.
struct FlowLine {
    std::string text;
    bool blank = true;           // only white space
    bool escaped_break = false;  // a double-quoted line ending in `\`: its line break is left out
};

std::size_t hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::size_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::size_t>(c - 'a' + 10);
    return static_cast<std::size_t>(c - 'A' + 10);
}

char32_t hex_value(std::string_view digits) {
    char32_t value = 0;
    for (char c : digits) value = value * 16 + static_cast<char32_t>(hex_digit(c));
    return value;
}

// The escape after the `\` at `at`: its character, and where it ends. A
// surrogate pair written as two \u escapes is one character.
std::pair<char32_t, std::size_t> escape_at(std::string_view line, std::size_t at) {
    const char c = line[at + 1];
    switch (c) {
        case '0': return {U'\0', at + 2};
        case 'a': return {U'\a', at + 2};
        case 'b': return {U'\b', at + 2};
        case 't':
        case '\t': return {U'\t', at + 2};
        case 'n': return {U'\n', at + 2};
        case 'v': return {U'\v', at + 2};
        case 'f': return {U'\f', at + 2};
        case 'r': return {U'\r', at + 2};
        case 'e': return {U'\x1B', at + 2};
        case 'N': return {U'\x85', at + 2};
        case '_': return {U'\xA0', at + 2};
        case 'L': return {U'\u2028', at + 2};
        case 'P': return {U'\u2029', at + 2};
        case 'x':
        case 'u':
        case 'U': {
            const std::size_t digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
            const char32_t value = hex_value(line.substr(at + 2, digits));
            const std::size_t end = at + 2 + digits;
            if (c == 'u' && value >= 0xD800 && value <= 0xDBFF && line.compare(end, 2, "\\u") == 0) {
                const char32_t low = hex_value(line.substr(end + 2, 4));
                return {0x10000 + (value - 0xD800) * 0x400 + (low - 0xDC00), end + 6};
            }
            return {value, end};
        }
        default: {
            // `\` before any other character stands for that character: a
            // quote, a slash, a backslash, a space, and under YAML 1.1 a
            // no-break space written as itself.
            char32_t character = 0;
            const std::size_t length = utf8_decode_at(line, at + 1, character);
            return {character, at + 1 + (length == 0 ? 1 : length)};
        }
    }
}

// `strip_start` and `strip_end` leave out the white space where a line is
// folded: at the start of every line but the first, at the end of every
// line but the last.
FlowLine flow_line(std::string_view line, YamlFlowStyle style, bool strip_start, bool strip_end, bool last) {
    FlowLine read;
    std::size_t at = 0;
    if (strip_start) {
        while (at < line.size() && is_white(line[at])) ++at;
    }
    std::size_t kept = 0;  // the text up to its last character that is not unescaped white space
    while (at < line.size()) {
        const char c = line[at];
        if (is_white(c)) {
            read.text += c;
            ++at;
            continue;
        }
        read.blank = false;
        if (style == YamlFlowStyle::SingleQuoted && c == '\'') {
            read.text += '\'';
            at += line.compare(at, 2, "''") == 0 ? 2 : 1;
        } else if (style == YamlFlowStyle::DoubleQuoted && c == '\\') {
            if (at + 1 == line.size() && !last) {
                read.escaped_break = true;
                kept = read.text.size();
                break;
            }
            const auto [character, end] = escape_at(line, at);
            utf8_append(read.text, character);
            at = end;
        } else {
            read.text += c;
            ++at;
        }
        kept = read.text.size();
    }
    if (strip_end && !read.escaped_break) read.text.resize(kept);
    return read;
}

std::size_t leading_spaces(std::string_view line) {
    std::size_t count = 0;
    while (count < line.size() && line[count] == ' ') ++count;
    return count;
}

}  // namespace

std::string yaml_flow_scalar_text(std::string_view raw, YamlFlowStyle style, YamlLineBreaks breaks) {
    SpanLines lines(raw, breaks);
    std::string out;
    std::string_view previous_break;  // the line break after the last line that was not blank
    bool previous_escaped = false;    // that line break was escaped
    std::string empty_breaks;         // the blank lines since, as they read
    bool first = true;
    for (std::optional<SpanLine> line = lines.next(); line;) {
        std::optional<SpanLine> following = lines.next();
        const bool last = !following;
        const FlowLine read = flow_line(line->text, style, !first, !last, last);
        if (!first && !last && read.blank) {
            empty_breaks += as_read(line->line_break);
        } else {
            if (!first) {
                if (!previous_escaped && is_kept_as_is(previous_break)) {
                    out += previous_break;
                } else if (!previous_escaped && empty_breaks.empty()) {
                    out += ' ';
                }
                out += empty_breaks;
            }
            out += read.text;
            previous_break = line->line_break;
            previous_escaped = read.escaped_break;
            empty_breaks.clear();
        }
        first = false;
        line = following;
    }
    return out;
}

std::optional<YamlBlockHeader> yaml_block_header(std::string_view text, std::size_t from, YamlLineBreaks breaks) {
    std::size_t at = from;
    while (at < text.size() && text[at] != '|' && text[at] != '>') {
        if (text[at] == '#') {
            while (at < text.size() && line_break_length(text, at, breaks) == 0) ++at;
        } else {
            ++at;
        }
    }
    if (at == text.size()) return std::nullopt;
    YamlBlockHeader header;
    header.indicator = at;
    header.folded = text[at] == '>';
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '+' || c == '-') {
            header.chomping = c == '+' ? YamlChomping::Keep : YamlChomping::Strip;
        } else if (c >= '1' && c <= '9') {
            header.indentation = static_cast<std::size_t>(c - '0');
        } else {
            break;
        }
    }
    return header;
}

std::string yaml_block_scalar_text(std::string_view content, const YamlBlockHeader& header,
                                   std::size_t parent_indentation, bool ends_input, YamlLineBreaks breaks) {
    std::size_t indentation = std::numeric_limits<std::size_t>::max();  // no content line: every line is empty
    if (header.indentation > 0) {
        indentation = parent_indentation + header.indentation;
    } else {
        SpanLines lines(content, breaks);
        while (const std::optional<SpanLine> line = lines.next()) {
            if (const std::size_t spaces = leading_spaces(line->text); spaces < line->text.size()) {
                indentation = spaces;
                break;
            }
        }
    }

    std::string out;
    std::string empty_breaks;        // the empty lines since the last content line, as they read
    std::string_view previous_read;  // the last content line's break as it reads
    bool previous_spaced = false;
    bool previous_kept = false;
    bool any_content = false;
    SpanLines lines(content, breaks);
    while (const std::optional<SpanLine> line = lines.next()) {
        // The last piece, which no line break ends, is a line only where the
        // text ends with it (the end of the text ends it as a line break
        // would); elsewhere it is the indentation of what follows.
        if (line->line_break.empty() && (!ends_input || line->text.empty())) break;
        const std::string_view line_break = line->line_break.empty() ? std::string_view("\n") : line->line_break;
        const std::size_t cut = std::min(indentation, leading_spaces(line->text));
        if (line->text.size() <= cut) {
            empty_breaks += as_read(line_break);
            continue;
        }
        const std::string_view text = line->text.substr(cut);
        const bool spaced = is_white(text.front());
        if (any_content) {
            if (!header.folded || previous_kept || previous_spaced || spaced) {
                out += previous_read;
            } else if (empty_breaks.empty()) {
                out += ' ';
            }
        }
        out += empty_breaks;
        empty_breaks.clear();
        out += text;
        any_content = true;
        previous_read = as_read(line_break);
        previous_kept = is_kept_as_is(line_break);
        previous_spaced = spaced;
    }
    if (!any_content) return header.chomping == YamlChomping::Keep ? empty_breaks : std::string();
    if (header.chomping != YamlChomping::Strip) out += previous_read;
    if (header.chomping == YamlChomping::Keep) out += empty_breaks;
    return out;
}

}  // namespace pelox
