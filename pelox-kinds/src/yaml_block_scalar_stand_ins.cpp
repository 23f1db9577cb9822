#include "yaml_block_scalar_stand_ins.hpp"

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

// What a line holds for the node after it.
struct NodeLine {
    enum class Kind {
        Other,       // a node begins on it (or it is not YAML)
        Entry,       // it opens an entry whose node begins on a later line
        Document,    // a document marker with properties at most after it: a root begins on a later line
        Properties,  // properties alone
        Header,      // a block scalar's header without an indentation indicator, after properties at most
    };
    Kind kind = Kind::Other;
    std::size_t column = 0;  // Entry: the innermost entry's; Header: the indicator's (in characters)
    std::size_t header = 0;  // Header: where the indicator stands
};

// What a line holds for each search.
struct LineRead {
    LineEntries entries;  // up to an explicit key's `? ` or `: `
    NodeLine node;
};

// Reads the entries a line opens, left to right: list items (`- `),
// explicit keys and values (`? `, `: `), properties, and keys (plain, quoted
// or flow) before `: `, up to the first node that is none of these.
class LineReader {
public:
    LineReader(std::string_view text, std::size_t start, std::size_t end) : text_(text), start_(start), end_(end) {}

    // Reads the line, for both searches.
    LineRead read() const {
        LineRead found;
        std::size_t at = start_;
        const bool marker = yaml_document_marker(text_.substr(start_, end_ - start_));
        if (marker) at += 3;
        bool explicit_entry = false;  // past an explicit key's `? ` or `: `, which the empty scalars' search leaves
        std::optional<std::size_t> entry;
        bool any_properties = false;
        std::size_t properties = kNone;  // where the properties of the next node begin
        while (at < end_) {
            const char c = text_[at];
            if (is_blank(c)) {
                ++at;
            } else if (c == '#') {
                break;
            } else if ((c == '-' || c == '?' || c == ':') && blank_or_end(at + 1)) {
                explicit_entry = explicit_entry || c != '-';
                entry = column(at);
                if (!explicit_entry) found.entries.column = entry;
                properties = kNone;
                ++at;
            } else if (c == '&' || c == '!') {
                if (properties == kNone) properties = at;
                any_properties = true;
                while (at < end_ && !is_blank(text_[at])) ++at;
            } else if (c == '|' || c == '>') {
                if (!header_ends_line(at)) return found;
                if (!explicit_entry) found.entries.header = at;
                if (!entry && !marker) found.node = NodeLine{NodeLine::Kind::Header, column(at), at};
                return found;
            } else {
                const std::size_t key = properties == kNone ? at : properties;
                at = colon_after_key(at);
                if (at == kNone) return found;
                entry = column(key);
                if (!explicit_entry) found.entries.column = entry;
                properties = kNone;
                ++at;
            }
        }
        if (entry) {
            found.node = NodeLine{NodeLine::Kind::Entry, *entry};
        } else if (marker) {
            found.node = NodeLine{NodeLine::Kind::Document};
        } else if (any_properties) {
            found.node = NodeLine{NodeLine::Kind::Properties};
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

// Where the line after the one that goes on at `at` begins, or the text's end.
std::size_t next_line(std::string_view text, std::size_t at, bool unicode_breaks) {
    const std::size_t end = yaml_line_end(text, at, unicode_breaks);
    return end + yaml_line_break_length(text, end, unicode_breaks);
}

// Tells `take` where the copy writes `#` on each line of a scalar's text,
// and how many bytes that character replaces: the space before the line's
// first other character, or where the line has no indentation that
// character itself, whose other bytes become spaces. A line that begins
// with `#` after its indentation is a comment already.
template <class Take>
void each_comment_mark(std::string_view text, const YamlTextStandIn& scalar, Take take) {
    for (std::size_t at = scalar.lines_from; at < scalar.lines_to;) {
        const std::optional<YamlContentLine> line =
            yaml_first_content_line(text, at, scalar.lines_to, scalar.unicode_breaks);
        if (!line) return;
        const std::size_t first = line->start + line->indentation;
        at = next_line(text, first, scalar.unicode_breaks);
        if (text[first] == '#') continue;
        if (line->indentation > 0) {
            take(first - 1, 1);
            continue;
        }
        std::size_t length = 1;
        while (first + length < text.size() && (static_cast<unsigned char>(text[first + length]) & 0xC0) == 0x80) {
            ++length;
        }
        take(first, length);
    }
}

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

YamlBlockLines yaml_block_lines(std::string_view text, std::size_t from, std::optional<std::size_t> parent_column,
                                bool unicode_breaks) {
    YamlBlockLines lines{from, text.size(), std::nullopt, std::nullopt, std::nullopt, unicode_breaks};
    const auto line_at = [&](std::size_t at) { return text.substr(at, yaml_line_end(text, at, unicode_breaks) - at); };
    const std::optional<YamlContentLine> first = yaml_first_content_line(text, from, text.size(), unicode_breaks);
    if (!first) return lines;
    const bool deeper = parent_column ? first->indentation > *parent_column
                                      : first->indentation > 0 || !yaml_document_marker(line_at(first->start));
    if (!deeper) {
        lines.to = first->start;
        return lines;
    }
    lines.first = first;
    const std::size_t indentation = first->indentation;
    for (std::size_t at = from; at < first->start; at = next_line(text, at, unicode_breaks)) {
        if (line_at(at).size() > indentation) {  // a line of spaces alone
            lines.overlong_empty_line = at;
            break;
        }
    }
    // The line at `at`, whose first character that is not a space is at `other`, ends the scalar.
    const auto ends_at = [&](std::size_t at, std::size_t other) {
        lines.to = at;
        if (text[other] == '\t') lines.tab_after = other;
        return lines;
    };
    for (std::size_t at = next_line(text, first->start, unicode_breaks); at < text.size();) {
        std::size_t other = at;
        while (other < text.size() && text[other] == ' ') ++other;
        const bool holds_more = other < text.size() && yaml_line_break_length(text, other, unicode_breaks) == 0;
        if (holds_more && other - at < indentation) return ends_at(at, other);
        const std::size_t end = yaml_line_end(text, other, unicode_breaks);
        if (holds_more && indentation == 0 && yaml_document_marker(text.substr(at, end - at))) {
            return ends_at(at, other);
        }
        at = end + yaml_line_break_length(text, end, unicode_breaks);
    }
    return lines;
}

YamlLibraryText::YamlLibraryText(std::string_view text) : text_(text) {
    // An empty block scalar: a header, until the next line that holds more than spaces.
    struct PendingEmpty {
        std::size_t header;
        std::size_t column;  // of the collection that holds the scalar
    };
    std::optional<PendingEmpty> pending_empty;
    // The last line that holds more than spaces and is neither a comment nor
    // properties alone: it opens the entry of a node that begins on a later line.
    std::optional<YamlLine> opener;
    std::size_t lines_to = 0;  // the lines before are the text of a block scalar held as comments
    yaml_each_line(text, [&](const YamlLine& line) {
        // A line holds no line break: which ones YAML 1.1 adds does not matter here.
        const std::optional<YamlContentLine> content = yaml_first_content_line(text, line.start, line.end, false);
        if (!content) return;
        if (pending_empty && content->indentation <= pending_empty->column) {
            copy()[pending_empty->header] = kYamlBlockScalarStandIn;
        }
        pending_empty.reset();
        const std::string_view characters = text.substr(line.start, line.end - line.start);
        if (holds_block_indicator(characters)) {
            const LineEntries entries = LineReader(text, line.start, line.end).read().entries;
            // At the top level (column 0) the library ends the scalar where YAML does.
            if (entries.header && entries.column && *entries.column > 0) {
                pending_empty = PendingEmpty{*entries.header, *entries.column};
            }
        }

        if (line.start < lines_to) return;
        const char first = characters[content->indentation];
        if (first == '#') return;
        if (first != '|' && first != '>' && first != '&' && first != '!') {
            opener = line;
            return;
        }
        const NodeLine node = LineReader(text, line.start, line.end).read().node;
        if (node.kind == NodeLine::Kind::Properties) return;
        const std::optional<YamlLine> opening = opener;
        opener = line;
        if (node.kind != NodeLine::Kind::Header) return;
        // The collection that holds the scalar, none at the top level.
        std::optional<std::size_t> parent;
        if (opening) {
            const NodeLine opened = LineReader(text, opening->start, opening->end).read().node;
            if (opened.kind == NodeLine::Kind::Entry) {
                parent = opened.column;
            } else if (opened.kind != NodeLine::Kind::Document) {
                return;
            }
        }
        const std::size_t from = line.end + yaml_line_break_length(text, line.end, line.unicode_breaks);
        const std::optional<YamlContentLine> text_line =
            yaml_first_content_line(text, from, text.size(), line.unicode_breaks);
        // The library reads text at the indicator's column or right of it.
        if (!text_line || text_line->indentation >= node.column) return;
        const YamlBlockLines lines = yaml_block_lines(text, from, parent, line.unicode_breaks);
        if (!lines.first) return;
        stand_in_text(node.header, lines);
        lines_to = lines.to;
    });
}

std::string& YamlLibraryText::copy() {
    if (!copy_) copy_.emplace(text_);
    return *copy_;
}

std::vector<YamlTextStandIn>::iterator YamlLibraryText::first_at_or_after(std::size_t at) {
    return std::lower_bound(text_stand_ins_.begin(), text_stand_ins_.end(), at,
                            [](const YamlTextStandIn& scalar, std::size_t place) { return scalar.indicator < place; });
}

void YamlLibraryText::stand_in_empty(std::size_t indicator) { copy()[indicator] = kYamlBlockScalarStandIn; }

void YamlLibraryText::stand_in_text(std::size_t indicator, const YamlBlockLines& lines) {
    put_back(indicator);
    // The scalars whose indicators stand among its lines are its text.
    while (true) {
        const auto among = first_at_or_after(lines.from);
        if (among == text_stand_ins_.end() || among->indicator >= lines.to) break;
        put_back(among->indicator);
    }
    YamlTextStandIn scalar{indicator, lines.from, lines.to, indicator + 1, lines.unicode_breaks};
    std::string& written = copy();
    written[indicator] = kYamlBlockScalarStandIn;
    each_comment_mark(text_, scalar, [&](std::size_t at, std::size_t length) {
        written[at] = '#';
        for (std::size_t i = 1; i < length; ++i) written[at + i] = ' ';
        scalar.written_to = at + length;
    });
    text_stand_ins_.insert(first_at_or_after(indicator), scalar);
}

void YamlLibraryText::put_back(std::size_t indicator) {
    if (!copy_) return;
    std::string& written = *copy_;
    written[indicator] = text_[indicator];
    const auto found = first_at_or_after(indicator);
    if (found == text_stand_ins_.end() || found->indicator != indicator) return;
    each_comment_mark(text_, *found, [&](std::size_t at, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) written[at + i] = text_[at + i];
    });
    text_stand_ins_.erase(found);
}

void YamlLibraryText::put_back_text_from(std::size_t indicator) {
    while (!text_stand_ins_.empty() && text_stand_ins_.back().indicator >= indicator) {
        put_back(text_stand_ins_.back().indicator);
    }
}

}  // namespace pelox
