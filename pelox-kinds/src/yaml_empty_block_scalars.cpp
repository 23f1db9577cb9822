#include "yaml_empty_block_scalars.hpp"

#include <algorithm>

#include "yaml_lines.hpp"

namespace pelox {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool holds_block_indicator(std::string_view line) {
    for (const char c : line) {
        if (c == '|' || c == '>') return true;
    }
    return false;
}

// What a line begins with: the entries it opens (the column of the last,
// which is the innermost), and the indicator of a block scalar that ends it.
struct LineEntries {
    std::optional<std::size_t> column;  // in characters from the line's start
    std::optional<std::size_t> header;  // a `|` or `>` without an indentation indicator
};

// Reads the entries a line opens, left to right: list items (`- `),
// properties, and keys (plain, quoted or flow) before `: `, up to the first
// node that is none of these.
class LineReader {
public:
    LineReader(std::string_view text, std::size_t start, std::size_t end) : text_(text), start_(start), end_(end) {}

    LineEntries entries() const {
        LineEntries found;
        std::size_t at = start_;
        const std::string_view line = text_.substr(start_, end_ - start_);
        if ((line.starts_with("---") || line.starts_with("...")) && blank_or_end(start_ + 3)) at += 3;
        std::size_t properties = kNone;  // where the properties of the next node begin
        while (at < end_) {
            const char c = text_[at];
            if (is_blank(c)) {
                ++at;
            } else if (c == '#') {
                break;
            } else if ((c == '?' || c == ':') && blank_or_end(at + 1)) {
                break;  // explicit keys and their values are left to the reader
            } else if (c == '-' && blank_or_end(at + 1)) {
                found.column = column(at);
                properties = kNone;
                ++at;
            } else if (c == '&' || c == '!') {
                if (properties == kNone) properties = at;
                while (at < end_ && !is_blank(text_[at])) ++at;
            } else if (c == '|' || c == '>') {
                if (header_ends_line(at)) found.header = at;
                break;
            } else {
                const std::size_t key = properties == kNone ? at : properties;
                at = colon_after_key(at);
                if (at == kNone) break;
                found.column = column(key);
                properties = kNone;
                ++at;
            }
        }
        return found;
    }

private:
    bool blank_or_end(std::size_t at) const { return at >= end_ || is_blank(text_[at]); }

    std::size_t column(std::size_t at) const {
        std::size_t characters = 0;
        for (std::size_t i = start_; i < at; ++i) characters += (static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80;
        return characters;
    }

    // Whether the indicator at `at` is a block scalar's header without an
    // indentation indicator: a chomping indicator at most, then only blanks
    // and a comment.
    bool header_ends_line(std::size_t at) const {
        std::size_t i = at + 1;
        if (i < end_ && (text_[i] == '+' || text_[i] == '-')) ++i;
        if (!blank_or_end(i)) return false;
        while (i < end_ && is_blank(text_[i])) ++i;
        return i == end_ || text_[i] == '#';
    }

    // The `:` (before a blank or the line's end) after the key at `at`, or
    // kNone when the node there is no key on this line.
    std::size_t colon_after_key(std::size_t at) const {
        const char c = text_[at];
        if (c == '"' || c == '\'') {
            at = yaml_past_closing_quote(text_, at + 1, end_, c);
        } else if (c == '[' || c == '{') {
            at = past_flow(at);
        } else {
            for (; at < end_; ++at) {
                if (text_[at] == ':' && blank_or_end(at + 1)) return at;
                if (is_blank(text_[at]) && at + 1 < end_ && text_[at + 1] == '#') return kNone;
            }
            return kNone;
        }
        if (at == kNone) return kNone;
        while (at < end_ && is_blank(text_[at])) ++at;
        return at < end_ && text_[at] == ':' && blank_or_end(at + 1) ? at : kNone;
    }

    // Just past the flow collection that begins at `at`, when it ends on the line.
    std::size_t past_flow(std::size_t at) const {
        std::size_t depth = 0;
        while (at < end_) {
            const char c = text_[at];
            if (c == '"' || c == '\'') {
                at = yaml_past_closing_quote(text_, at + 1, end_, c);
                if (at == kNone) return kNone;
                continue;
            }
            if (c == '[' || c == '{') ++depth;
            if ((c == ']' || c == '}') && --depth == 0) return at + 1;
            ++at;
        }
        return kNone;
    }

    std::string_view text_;
    std::size_t start_;
    std::size_t end_;
};

}  // namespace

std::optional<YamlContentLine> yaml_first_content_line(std::string_view text, std::size_t from, std::size_t to,
                                                       bool unicode_breaks) {
    to = std::min(to, text.size());
    for (std::size_t at = from; at < to;) {
        std::size_t i = at;
        while (i < to && text[i] == ' ') ++i;
        if (i == to) return std::nullopt;
        const std::size_t line_break = yaml_line_break_length(text, i, unicode_breaks);
        if (line_break == 0) return YamlContentLine{at, i - at};
        at = i + line_break;
    }
    return std::nullopt;
}

std::optional<std::string> yaml_text_with_stand_ins(std::string_view text) {
    std::optional<std::string> copy;
    struct Pending {
        std::size_t header;
        std::size_t column;  // of the collection that holds the scalar
    };
    std::optional<Pending> pending;  // a header, until the next line that holds more than spaces
    yaml_each_line(text, [&](const YamlLine& line) {
        // A line holds no line break: which ones YAML 1.1 adds does not matter here.
        const std::optional<YamlContentLine> content = yaml_first_content_line(text, line.start, line.end, false);
        if (!content) return;
        if (pending && content->indentation <= pending->column) {
            if (!copy) copy.emplace(text);
            (*copy)[pending->header] = kYamlEmptyBlockScalarStandIn;
        }
        pending.reset();
        if (holds_block_indicator(text.substr(line.start, line.end - line.start))) {
            const LineEntries entries = LineReader(text, line.start, line.end).entries();
            // At the top level (column 0) the library ends the scalar where YAML does.
            if (entries.header && entries.column && *entries.column > 0) {
                pending = Pending{*entries.header, *entries.column};
            }
        }
    });
    return copy;
}

}  // namespace pelox
