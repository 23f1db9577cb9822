#include "yaml_lines.hpp"

#include <algorithm>
#include <cstdint>

#include "text_utf8.hpp"

namespace pelox {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUnicodeBreaks[] = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};  // NEL, LS, PS

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Whether `at` is the text's start or follows a blank or a line break.
bool after_blank_or_break(std::string_view text, std::size_t at, bool unicode_breaks) {
    const std::string_view before = text.substr(0, at);
    if (before.empty() || is_blank(before.back()) || before.back() == '\n' || before.back() == '\r') return true;
    if (unicode_breaks) {
        for (const std::string_view unicode_break : kUnicodeBreaks) {
            if (before.ends_with(unicode_break)) return true;
        }
    }
    return false;
}

// Where a line's characters begin: past a byte order mark at the start of
// the stream (the library skips it there, and only there).
std::size_t past_byte_order_mark(std::string_view text, std::size_t start) {
    return start == 0 && text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : start;
}

// One line of a text: its characters are [start, end), and the next line
// starts at `next` (past its line break).
struct TextLine {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

// The line from `start` that ends at the first line break at or after `from`.
TextLine line_from(std::string_view text, std::size_t start, std::size_t from, bool unicode_breaks) {
    const std::size_t end = yaml_line_end(text, from, unicode_breaks);
    return TextLine{start, end, end + yaml_line_break_length(text, end, unicode_breaks)};
}

// Whether a line begins with `word`, then a blank.
bool begins_with_word(std::string_view line, std::string_view word) {
    return line.starts_with(word) && line.size() > word.size() && is_blank(line[word.size()]);
}

// The version a %YAML directive's line asks for, as the library's scanner
// reads it: digits, a dot and digits, each number kept in an int that wraps,
// and only their lowest bytes compared with 1.1. The parser then takes 1.1,
// 1.2 and 1.3 and refuses anything else: the 1.1 read here is its 1.1.
struct YamlVersion {
    std::size_t start;  // the version's first byte in the line
    bool asks_for_1_1;  // 1.1 or less
};

std::optional<YamlVersion> yaml_version(std::string_view line) {
    std::size_t at = 5;  // past "%YAML"
    while (at < line.size() && is_blank(line[at])) ++at;
    const std::size_t start = at;
    const auto number = [&](std::uint32_t& value) {
        const std::size_t first = at;
        for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) value = value * 10 + (line[at] - '0');
        return at > first;
    };
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    if (!number(major) || at == line.size() || line[at++] != '.' || !number(minor)) return std::nullopt;
    return YamlVersion{start, ((major & 0xFF) << 8 | (minor & 0xFF)) <= 0x0101};
}

bool is_flow_indicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

// A character of a tag, as the library scans one.
bool is_tag_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_;/?:@&=+$,.!~*'()[]%").find(c) != std::string_view::npos;
}

// Walks a text line by line as the library reads it. It follows where the
// library reads directives and document markers, so as to know which line
// breaks it takes (a %YAML directive changes them) and where a %TAG
// directive passes the limit; on a text that is not YAML it may go wrong
// where the library stops anyway.
//
// Where a document may hold a line the library reads otherwise than the
// walk (a YAML 1.1 document, where a line that begins with `%` ends it, or
// any document once NEL, LS and PS break lines, since the library reads a
// marker after LS or PS in a quoted scalar as text), the walk follows the
// root of the document, the only node whose lines may begin in the first
// column: a block scalar, a quoted scalar, or a flow collection, token by
// token.
class LineWalk {
public:
    explicit LineWalk(std::string_view text) : text_(text) { enter(0); }

    const TextLine& line() const { return line_; }
    std::size_t number() const { return number_; }  // from 1
    bool at_end() const { return line_.start >= text_.size(); }
    // Whether NEL, LS and PS end lines where the line ends.
    bool unicode_breaks() const { return unicode_breaks_; }
    // Whether the line is a %TAG directive past kYamlMaxTagDirectives before one document.
    bool excess_tag_directive() const { return excess_tag_directive_; }

    void advance() {
        ++number_;
        enter(line_.next);
    }

    // On to the line that holds `offset`: the last line when it is past the text.
    void advance_to(std::size_t offset) {
        while (line_.next <= offset && line_.next != line_.end) advance();
    }

private:
    enum class Root {
        Settled,                // nothing of it goes on in the first column, or it is not followed
        Sought,                 // not met yet: only comments and properties so far
        UnindentedBlockScalar,  // a block scalar whose lines may begin in the first column
        Quoted,                 // inside a quoted scalar
        Flow,                   // inside a flow collection
    };

    // Where the walk stands in a flow collection at the root.
    struct Flow {
        std::size_t depth = 0;
        bool simple_key_allowed = true;  // as the library has it: whether `:` before a non-blank begins a plain scalar
        bool after_value = false;        // after a value indicator, where a `:` begins a plain scalar
        char quote = 0;                  // inside a quoted scalar: its quote
        bool plain = false;              // inside a plain scalar
        bool plain_on_lines = false;     // the plain scalar went on over a line break
    };

    void enter(std::size_t start) {
        excess_tag_directive_ = false;
        const std::size_t from = past_byte_order_mark(text_, start);
        line_ = line_from(text_, start, from, unicode_breaks_);
        const std::string_view line = text_.substr(from, line_.end - from);
        if (root_ == Root::Quoted) {
            if (past_closing_quote(from, root_quote_) != std::string_view::npos) root_ = Root::Settled;
        } else if (root_ == Root::Flow) {
            flow_.plain_on_lines = flow_.plain_on_lines || flow_.plain;
            follow_flow(from);
        } else if (yaml_document_marker(line)) {
            if (line.front() == '-') {
                begin_document(from + 3, true);
            } else {
                begin_directives(true);
            }
        } else if (root_ == Root::UnindentedBlockScalar && block_scalar_holds(line)) {
            return;
        } else if (line.starts_with('%') && (reading_directives_ || document_1_1_)) {
            read_directive(from);
        } else if (reading_directives_) {
            const std::size_t first = line.find_first_not_of(" \t");
            if (first != std::string_view::npos && line[first] != '#') begin_document(from, false);
        } else if (root_ == Root::Sought) {
            seek_root(from);
        }
    }

    void begin_directives(bool after_end_marker) {
        reading_directives_ = true;
        after_end_marker_ = after_end_marker;
        directives_ask_for_1_1_ = false;
        tag_directives_ = 0;
        root_ = Root::Settled;
    }

    // A document begins, its content at `content`, after a document start
    // marker or not: it is YAML 1.1 when the directives right before it ask
    // for 1.1, else YAML 1.2.
    void begin_document(std::size_t content, bool after_start_marker) {
        document_1_1_ = reading_directives_ && directives_ask_for_1_1_;
        root_may_be_unindented_ = after_start_marker || (reading_directives_ && after_end_marker_);
        reading_directives_ = false;
        root_ = document_1_1_ || unicode_breaks_ ? Root::Sought : Root::Settled;
        after_property_ = false;
        if (root_ == Root::Sought) seek_root(content);
    }

    // Whether a line is the root block scalar's, its lines so far in the
    // first column: the library looks for the scalar's indentation again on
    // each line, the most spaces before the content of the line, or on the
    // lines of spaces alone before it. Once there are some, a line with
    // fewer ends the scalar, and from there on a line in the first column.
    bool block_scalar_holds(std::string_view line) {
        const std::size_t spaces = std::min(line.find_first_not_of(' '), line.size());
        if (spaces == line.size()) {
            spaces_before_content_ = std::max(spaces_before_content_, spaces);
            return true;
        }
        const std::size_t indentation = std::max(spaces_before_content_, spaces);
        spaces_before_content_ = 0;
        if (indentation == 0) return true;
        root_ = Root::Settled;
        return spaces >= indentation;
    }

    void read_directive(std::size_t from) {
        const std::string_view line = text_.substr(from, line_.end - from);
        const bool tag = begins_with_word(line, "%TAG");
        // Another directive is skipped, with a warning.
        if (!tag && !begins_with_word(line, "%YAML")) return;
        if (!reading_directives_) begin_directives(false);  // it ends a YAML 1.1 document
        if (tag) {
            excess_tag_directive_ = ++tag_directives_ > kYamlMaxTagDirectives;
            return;
        }
        // A %YAML directive the library cannot read fails.
        const std::optional<YamlVersion> version = yaml_version(line);
        if (!version) return;
        directives_ask_for_1_1_ = version->asks_for_1_1;
        if (version->asks_for_1_1 != unicode_breaks_) {
            // The rest of the line, from the version on, is read with the line breaks it asks for.
            unicode_breaks_ = version->asks_for_1_1;
            line_ = line_from(text_, line_.start, from + version->start, unicode_breaks_);
        }
    }

    // Looks for the document's root from `at` to the line's end.
    void seek_root(std::size_t at) {
        while (at < line_.end) {
            const char c = text_[at];
            if (is_blank(c)) {
                ++at;
            } else if (c == '#') {
                return;
            } else if (c == '!' || c == '&') {
                after_property_ = true;
                while (at < line_.end && !is_blank(text_[at])) ++at;
            } else if (c == '|' || c == '>') {
                // Its content may begin in the first column only when its indentation is not
                // given and it is the first token of a document after a marker.
                bool indentation_given = false;
                for (std::size_t header = at + 1;
                     header < line_.end &&
                     (text_[header] == '+' || text_[header] == '-' || (text_[header] >= '0' && text_[header] <= '9'));
                     ++header) {
                    indentation_given = indentation_given || (text_[header] >= '0' && text_[header] <= '9');
                }
                root_ = indentation_given || after_property_ || !root_may_be_unindented_ ? Root::Settled
                                                                                         : Root::UnindentedBlockScalar;
                spaces_before_content_ = 0;
                return;
            } else if (c == '"' || c == '\'') {
                root_quote_ = c;
                root_ = past_closing_quote(at + 1, c) == std::string_view::npos ? Root::Quoted : Root::Settled;
                return;
            } else if (c == '[' || c == '{') {
                root_ = Root::Flow;
                flow_ = Flow{};
                follow_flow(at);
                return;
            } else {
                root_ = Root::Settled;
                return;
            }
        }
    }

    // Just past the end of the scalar quoted by `quote` that goes on at
    // `at`, or npos when it goes on past the line.
    std::size_t past_closing_quote(std::size_t at, char quote) const {
        return yaml_past_closing_quote(text_, at, line_.end, quote);
    }

    // Follows the root flow collection from `at` to the line's end, token
    // by token as the library scans them, up to its end.
    void follow_flow(std::size_t at) {
        const std::size_t line_start = at;
        const auto blank_or_end = [&](std::size_t i) { return i >= line_.end || is_blank(text_[i]); };
        if (flow_.quote != 0) {
            at = past_closing_quote(at, flow_.quote);
            if (at == std::string_view::npos) return;
            flow_.quote = 0;
        }
        while (at < line_.end) {
            const char c = text_[at];
            if (flow_.plain) {
                // A plain scalar ends at a flow indicator, at `:` before a blank or a flow
                // indicator, and at a comment.
                if (c == '#' && (at == line_start || is_blank(text_[at - 1]))) {
                    flow_.plain = false;
                    flow_.simple_key_allowed = flow_.plain_on_lines;
                    return;
                }
                if (!is_flow_indicator(c) &&
                    !(c == ':' && (blank_or_end(at + 1) || is_flow_indicator(text_[at + 1])))) {
                    ++at;
                    continue;
                }
                flow_.plain = false;
                flow_.simple_key_allowed = flow_.plain_on_lines;
            }
            if (is_blank(c)) {
                ++at;
                continue;
            }
            const bool colon_after_value = c == ':' && flow_.after_value;
            flow_.after_value = false;
            if (c == '#') {
                return;
            } else if (c == '[' || c == '{') {
                ++flow_.depth;
                flow_.simple_key_allowed = true;
                ++at;
            } else if (c == ']' || c == '}') {
                if (--flow_.depth == 0) {
                    root_ = Root::Settled;
                    return;
                }
                flow_.simple_key_allowed = false;
                ++at;
            } else if (c == ',' || (c == '-' && blank_or_end(at + 1))) {
                flow_.simple_key_allowed = true;
                ++at;
            } else if (c == '?' && blank_or_end(at + 1)) {
                flow_.simple_key_allowed = false;
                ++at;
            } else if (c == ':' && !colon_after_value && (!flow_.simple_key_allowed || blank_or_end(at + 1))) {
                flow_.simple_key_allowed = false;
                flow_.after_value = true;
                ++at;
            } else if (c == '"' || c == '\'') {
                flow_.simple_key_allowed = false;
                at = past_closing_quote(at + 1, c);
                if (at == std::string_view::npos) {
                    flow_.quote = c;
                    return;
                }
            } else if (c == '*' || c == '&') {
                for (++at; at < line_.end && !is_blank(text_[at]) && !is_flow_indicator(text_[at]);) ++at;
                flow_.simple_key_allowed = false;
            } else if (c == '!') {
                at = past_tag(at);
                flow_.simple_key_allowed = false;
            } else {
                flow_.plain = true;
                flow_.plain_on_lines = false;
                ++at;
            }
        }
    }

    // Just past the tag at `at`: `!<...>`, or its characters, but for a `,`,
    // `]` or `}` before a blank or the line's end.
    std::size_t past_tag(std::size_t at) const {
        if (at + 1 < line_.end && text_[at + 1] == '<') {
            const std::size_t close = text_.substr(0, line_.end).find('>', at);
            return close == std::string_view::npos ? line_.end : close + 1;
        }
        for (++at; at < line_.end && is_tag_character(text_[at]); ++at) {
            const char c = text_[at];
            if ((c == ',' || c == ']' || c == '}') && (at + 1 >= line_.end || is_blank(text_[at + 1]))) break;
        }
        return at;
    }

    std::string_view text_;
    TextLine line_;
    std::size_t number_ = 1;
    bool unicode_breaks_ = false;
    bool excess_tag_directive_ = false;
    bool reading_directives_ = true;  // no document has begun since the stream's start or a document end marker
    bool after_end_marker_ = false;   // those directives follow a document end marker
    bool directives_ask_for_1_1_ = false;
    std::size_t tag_directives_ = 0;
    bool document_1_1_ = false;
    Root root_ = Root::Settled;
    bool root_may_be_unindented_ = false;    // a block scalar at the root may begin in the first column
    bool after_property_ = false;            // the root's search met a tag or an anchor
    std::size_t spaces_before_content_ = 0;  // on the lines of spaces alone in an unindented block scalar
    char root_quote_ = 0;                    // the quote of a quoted scalar at the root
    Flow flow_;
};

}  // namespace

std::size_t yaml_past_closing_quote(std::string_view text, std::size_t at, std::size_t end, char quote) {
    for (; at < end; ++at) {
        const char c = text[at];
        if (quote == '"' && c == '\\') {
            ++at;  // an escape, of a line break too
        } else if (c == quote) {
            if (quote == '\'' && at + 1 < end && text[at + 1] == '\'') {
                ++at;  // '' is a quote
            } else {
                return at + 1;
            }
        }
    }
    return std::string_view::npos;
}

std::size_t yaml_line_end(std::string_view text, std::size_t at, bool unicode_breaks) {
    for (; at < text.size(); ++at) {
        const char c = text[at];
        const bool may_break = c == '\n' || c == '\r' || (unicode_breaks && (c == '\xC2' || c == '\xE2'));
        if (may_break && yaml_line_break_length(text, at, unicode_breaks) > 0) return at;
    }
    return text.size();
}

bool yaml_document_marker(std::string_view line) {
    if (line.size() < 3 || (line[0] != '-' && line[0] != '.') || line[1] != line[0] || line[2] != line[0]) return false;
    return line.size() == 3 || is_blank(line[3]);
}

std::size_t yaml_line_break_length(std::string_view text, std::size_t at, bool unicode_breaks) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\r\n")) return 2;
    if (rest.starts_with('\n') || rest.starts_with('\r')) return 1;
    if (unicode_breaks) {
        for (const std::string_view unicode_break : kUnicodeBreaks) {
            if (rest.starts_with(unicode_break)) return unicode_break.size();
        }
    }
    return 0;
}

std::optional<YamlLineFault> first_line_fault(std::string_view text, std::size_t line_bytes) {
    for (LineWalk walk(text); !walk.at_end(); walk.advance()) {
        const TextLine& line = walk.line();
        if (walk.excess_tag_directive()) {
            return YamlLineFault{YamlLineFault::Kind::ExcessTagDirective, line.start, line.start};
        }
        if (line.end - line.start > line_bytes) {
            std::size_t cut = line.start + line_bytes;
            while ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            return YamlLineFault{YamlLineFault::Kind::LongLine, line.start, cut};
        }
    }
    return std::nullopt;
}

YamlMark yaml_offset_mark(std::string_view text, std::size_t offset) {
    LineWalk walk(text);
    walk.advance_to(offset);
    const std::size_t start = walk.line().start;
    return YamlMark{walk.number(), utf8_length(text.substr(start, offset - start)) + 1};
}

void yaml_each_line(std::string_view text, const std::function<void(const YamlLine&)>& take) {
    for (LineWalk walk(text); !walk.at_end(); walk.advance()) {
        const TextLine& line = walk.line();
        take(YamlLine{past_byte_order_mark(text, line.start), line.end, walk.unicode_breaks()});
    }
}

std::size_t yaml_next_node_start(std::string_view text, std::size_t from) {
    LineWalk walk(text);
    walk.advance_to(from);
    const bool unicode_breaks = walk.unicode_breaks();
    const auto blank_break_or_end = [&](std::size_t at) {
        return at >= text.size() || is_blank(text[at]) || yaml_line_break_length(text, at, unicode_breaks) > 0;
    };
    std::size_t at = from;
    while (at < text.size()) {
        const char c = text[at];
        if (const std::size_t length = yaml_line_break_length(text, at, unicode_breaks)) {
            at += length;
        } else if (is_blank(c) || c == ',') {
            ++at;
        } else if ((c == '-' || c == '?' || c == ':') && blank_break_or_end(at + 1)) {
            ++at;
        } else if (text.substr(at).starts_with(kByteOrderMark)) {
            at += kByteOrderMark.size();
        } else if (c == '#' && after_blank_or_break(text, at, unicode_breaks)) {
            at = line_from(text, at, at, unicode_breaks).end;
        } else {
            break;
        }
    }
    return at;
}

}  // namespace pelox
