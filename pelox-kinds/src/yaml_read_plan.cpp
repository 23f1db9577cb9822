#include "yaml_read_plan.hpp"

#include <algorithm>
#include <array>

#include "text_utf8.hpp"

namespace pelox {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_flow_indicator(char c) { return c == '[' || c == ']' || c == '{' || c == '}' || c == ','; }

// After one of these a token may start with no blank between.
bool may_end_a_token(char c) { return is_flow_indicator(c) || c == '"' || c == '\'' || c == ':'; }

bool blank_or_end(std::string_view line, std::size_t i) { return i >= line.size() || is_blank(line[i]); }

// Whether the nesting of flow collections is known to be none.
bool outside_flow(std::optional<std::size_t> depth) { return depth == std::optional<std::size_t>(0); }

// Whether the `:` at `at` is a value indicator: a blank or the end of the
// line follows it, or inside a flow collection a flow indicator.
bool is_value_indicator(std::string_view line, std::size_t at, std::optional<std::size_t> depth) {
    return blank_or_end(line, at + 1) || (depth && *depth > 0 && is_flow_indicator(line[at + 1]));
}

bool is_document_marker(std::string_view line) {
    return (line.starts_with("---") || line.starts_with("...")) && blank_or_end(line, 3);
}

// Tokens a key (`:`) or an entry (`-`, `?`) may bring with it: a key, the
// start of a block mapping or list, and its end.
constexpr std::size_t kKeyTokens = 3;
constexpr std::size_t kEntryTokens = 2;

// The tokens that may start in line[from, end) when where a token starts
// cannot be told: at every word, at every character that may end a token or
// follow one, with what a key or an entry brings.
std::size_t count_words(std::string_view line, std::size_t from) {
    std::size_t count = 0;
    for (std::size_t i = from; i < line.size(); ++i) {
        const char c = line[i];
        if (is_blank(c)) continue;
        const char before = i > from ? line[i - 1] : ' ';
        const bool word_start = is_blank(before);
        if (word_start || may_end_a_token(c) || may_end_a_token(before)) ++count;
        if (c == ':') {
            count += kKeyTokens;
        } else if (word_start && (c == '-' || c == '?')) {
            count += kEntryTokens;
        }
    }
    return count;
}

// Just past the quote that closes a double-quoted scalar whose text goes on
// at `from`, or npos when it stays open to the end of the line.
std::size_t past_double_quote(std::string_view line, std::size_t from) {
    for (std::size_t i = from; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            return i + 1;
        }
    }
    return npos;
}

// The same for a single-quoted scalar, where '' writes one quote.
std::size_t past_single_quote(std::string_view line, std::size_t from) {
    for (std::size_t i = from; i < line.size(); ++i) {
        if (line[i] != '\'') continue;
        if (i + 1 < line.size() && line[i + 1] == '\'') {
            ++i;
            continue;
        }
        return i + 1;
    }
    return npos;
}

// The first YAML 1.1 line break (NEL, LS or PS) in a line at or after `from`.
struct UnicodeLineBreak {
    std::size_t at = 0;
    std::size_t length = 0;
};

std::optional<UnicodeLineBreak> next_unicode_line_break(std::string_view line, std::size_t from) {
    for (std::size_t at = from; at < line.size(); ++at) {
        if (line[at] != '\xC2' && line[at] != '\xE2') continue;
        const std::string_view rest = line.substr(at);
        if (rest.starts_with("\xC2\x85")) return UnicodeLineBreak{at, 2};
        if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return UnicodeLineBreak{at, 3};
    }
    return std::nullopt;
}

// Whether a directive asks for YAML 1.1 or older somewhere in the text.
bool asks_for_yaml_1_1(std::string_view text) {
    for (std::size_t at = text.find("%YAML"); at != npos; at = text.find("%YAML", at + 1)) {
        if (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') continue;
        std::size_t i = at + 5;
        while (i < text.size() && is_blank(text[i])) ++i;
        if (text.compare(i, 3, "1.0") == 0 || text.compare(i, 3, "1.1") == 0) return true;
    }
    return false;
}

constexpr long kNoNode = -2;  // a block scalar's header whose node is not known

// What one way of reading a line found.
struct LineScan {
    std::size_t tokens = 0;
    bool key_first = false;                  // the line begins with a mapping key and its `:`
    bool entry_first = false;                // the line begins with a block list's entry (or an explicit key)
    bool node_first = false;                 // the line begins with a node: a scalar, a flow collection, a property
    char last = 0;                           // the last token: ',', '[' or '{', else 'x'
    std::optional<std::size_t> least_depth;  // the least nesting of flow collections after any token of the line
    bool ends_outside = false;
    bool ends_in_plain = false;  // in a plain scalar that may go on on the next line
    bool ends_in_double = false;
    bool ends_in_single = false;
    bool lost = false;          // where tokens start could not be told: anything may follow
    bool lost_opens = false;    // and what could not be told has a `[` or a `{`
    bool lost_pending = false;  // or an `&`, a `!` or a `?`
    std::optional<std::size_t> flow_depth;
    long header_node = kNoNode;  // the line ends with a block scalar's header: the column of its node
    std::size_t header_indicator = 0;
    bool header = false;
    bool pending_key_at_end = false;        // the line ends with a key open that a flow collection next would not take
    std::optional<std::size_t> held_level;  // a flow collection begins under such a key, at this nesting
    std::optional<std::size_t> explicit_key_column;  // see ScanStart
};

// A reading that lost where tokens start at `from`: every word from there on
// counts, and anything may follow the line.
LineScan lost_scan(LineScan scan, std::string_view line, std::size_t from, bool pending,
                   std::optional<std::size_t> explicit_key_column) {
    scan.explicit_key_column = explicit_key_column;
    scan.tokens += count_words(line, from);
    scan.lost = true;
    scan.lost_opens = line.find_first_of("[{", from) != npos;
    scan.lost_pending = pending || line.find_first_of("&!?", from) != npos;
    return scan;
}

// A reading that ends inside a quoted scalar (quote `"` or `'`).
LineScan in_quote_at_end(LineScan scan, char quote, std::optional<std::size_t> depth,
                         std::optional<std::size_t> explicit_key_column) {
    (quote == '"' ? scan.ends_in_double : scan.ends_in_single) = true;
    scan.flow_depth = depth;
    scan.explicit_key_column = explicit_key_column;
    return scan;
}

// Where a plain scalar whose text goes on at `i` ends: at ": " or " #", and
// inside a flow collection at a flow indicator; the end of the line when it
// runs on. Where the nesting is not known, a flow indicator may end it or not.
struct PlainEnd {
    std::size_t at = 0;
    bool known = true;
};

PlainEnd plain_scalar_end(std::string_view line, std::size_t i, std::optional<std::size_t> depth) {
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '#' && (i == 0 || is_blank(line[i - 1]))) break;
        if (c == ':' && is_value_indicator(line, i, depth)) break;
        if (outside_flow(depth)) continue;
        if (is_flow_indicator(c)) return PlainEnd{i, depth.has_value()};
    }
    return PlainEnd{i, true};
}

// Where a line is read from, and what the lines before left.
struct ScanStart {
    std::optional<std::size_t> depth;  // the nesting of flow collections, when known
    bool at_line_start = true;
    bool key_may_start = true;  // a key may begin with the next token
    bool pending_key = false;   // a key is open that a flow collection next would not take
    // Outside flow collections, the column of a `?` whose key is still being
    // written: till a line begins left of it, no flow collection there takes a key.
    std::optional<std::size_t> explicit_key_column;
};

// Reads a line from `i`, where a token may start. Inside a flow collection a
// flow indicator ends a plain scalar, outside one it does not. It also
// follows where the library may begin a key: after an anchor or a tag it
// does not, so a flow collection that follows one stays under the anchor's
// key (or the key a `?` began) until it ends, and is held all that while.
LineScan scan_from(std::string_view line, std::size_t i, const ScanStart& from) {
    std::optional<std::size_t> depth = from.depth;
    LineScan scan;
    scan.least_depth = depth;
    long node = kNoNode;  // the column of the node a block scalar's header here would belong to
    bool first = from.at_line_start;
    bool in_plain = false;  // the last token is a plain scalar
    bool may_key = from.key_may_start;
    bool pending = from.pending_key;
    bool pending_from_question = from.pending_key;  // a `?`'s key, which a line break does not drop
    bool key_on_line = false;                       // a key was taken on this line, so a `:` settles it
    std::optional<std::size_t> question = from.explicit_key_column;
    // Each token: what the scan must remember of it. `allows_key` says
    // whether a key may begin with the token after it.
    const auto took = [&](char kind, bool is_node, bool allows_key) {
        if (first) scan.node_first = is_node;
        first = false;
        scan.last = kind;
        may_key = allows_key;
        if (depth && scan.least_depth) scan.least_depth = std::min(*scan.least_depth, *depth);
    };
    const auto lose = [&](std::size_t from) { return lost_scan(scan, line, from, pending, question); };
    const auto end_outside = [&] {
        scan.explicit_key_column = question;
        scan.ends_outside = true;
        scan.ends_in_plain = in_plain && i >= line.size();
        scan.flow_depth = depth;
        // Outside flow collections a line break lets a key begin again, and
        // the next one drops an anchor's key; not a `?`'s.
        scan.pending_key_at_end = pending && (pending_from_question || !outside_flow(depth));
        return scan;
    };
    // A key that begins at `start` and whose `:` stands at `colon`.
    const auto take_key = [&](std::size_t start, std::size_t colon) {
        scan.key_first |= first;
        node = static_cast<long>(start);
        scan.tokens += 1 + kKeyTokens;
        key_on_line = true;
        i = colon + 1;
    };
    for (;;) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i >= line.size()) return end_outside();
        const char c = line[i];
        // A node that begins a line left of the `?` ends its key.
        if (first && question && i <= *question && std::string_view("-?:#%|>,]}").find(c) == npos) question.reset();
        if (c == '#' && (i == 0 || is_blank(line[i - 1]))) return end_outside();
        if (i == 0 && c == '%') {
            scan.tokens += 2;  // a directive fills its line
            took('x', false, false);
            return end_outside();
        }
        if (i == 0 && is_document_marker(line)) {
            scan.tokens += 3;
            i += 3;
            node = -1;
            pending = false;
            took('x', false, false);
            continue;
        }
        if (c == '"' || c == '\'') {
            const std::size_t start = i;
            ++scan.tokens;
            i = c == '"' ? past_double_quote(line, i + 1) : past_single_quote(line, i + 1);
            if (i == npos) return in_quote_at_end(scan, c, depth, question);
            std::size_t after = i;
            while (after < line.size() && is_blank(line[after])) ++after;
            // A quoted key's `:` may follow it with no blank between.
            if (after < line.size() && line[after] == ':' && (after == i || is_value_indicator(line, after, depth))) {
                take_key(start, after);
            }
            pending = false;
            took('x', true, false);
            continue;
        }
        if (is_flow_indicator(c)) {
            ++scan.tokens;
            const bool opens = c == '[' || c == '{';
            if (opens && may_key && question && outside_flow(depth)) pending = true;
            if (opens && pending && depth) {
                scan.held_level = scan.held_level ? std::min(*scan.held_level, *depth) : *depth;
            } else if (opens && pending) {
                scan.lost = true;  // held, at a nesting that is not known
            }
            pending = false;
            if (depth) {
                if (opens) {
                    depth = *depth + 1;
                } else if (c != ',' && *depth > 0) {
                    depth = *depth - 1;
                }
            }
            node = kNoNode;
            took(opens || c == ',' ? c : 'x', opens, opens || c == ',');
            ++i;
            continue;
        }
        if ((c == '-' || c == '?') && blank_or_end(line, i + 1)) {
            scan.entry_first |= first && outside_flow(depth);
            scan.tokens += 1 + kEntryTokens;
            node = static_cast<long>(i);
            pending = pending_from_question = c == '?' && outside_flow(depth);
            if (pending) question = utf8_length(line.substr(0, i));
            took('x', false, true);
            ++i;
            continue;
        }
        // A `:` with no blank after it is a value only inside a flow
        // collection, right after a quoted scalar or a collection; else it
        // begins a plain scalar.
        const bool json_value = c == ':' && depth && *depth > 0 && i > 0 &&
                                (line[i - 1] == '"' || line[i - 1] == '\'' || line[i - 1] == ']' || line[i - 1] == '}');
        const bool value = c == ':' && (json_value || is_value_indicator(line, i, depth));
        if (c == ':' && !value && !depth) return lose(i);  // either, where the nesting is not known
        if (value) {
            scan.tokens += 1 + kKeyTokens;
            node = kNoNode;
            pending = false;
            // A value lets a key begin unless it settled one, or is inside a flow collection.
            took('x', false, !key_on_line && outside_flow(depth));
            ++i;
            continue;
        }
        if (c == '|' || c == '>') {
            ++scan.tokens;
            scan.header = true;
            if (outside_flow(depth)) scan.header_node = node;
            for (std::size_t j = i + 1; j < line.size() && !is_blank(line[j]); ++j) {
                if (line[j] >= '1' && line[j] <= '9') scan.header_indicator = static_cast<std::size_t>(line[j] - '0');
            }
            pending = false;
            took('x', true, false);
            i = line.size();
            return end_outside();  // its text starts on the next line
        }
        if (c == '&' || c == '*' || c == '!') {
            // An anchor or an alias ends at a blank or a flow indicator, a
            // verbatim tag at its `>`; another tag with such characters in
            // it cannot be told.
            std::size_t end = i + 1;
            if (c == '!' && end < line.size() && line[end] == '<') {
                end = line.find('>', end);
                if (end == npos) return lose(i);
                ++end;
            }
            while (end < line.size() && !is_blank(line[end]) && (c == '!' || !is_flow_indicator(line[end]))) ++end;
            if (c == '!' &&
                std::any_of(line.begin() + static_cast<std::ptrdiff_t>(i),
                            line.begin() + static_cast<std::ptrdiff_t>(end), may_end_a_token) &&
                line.substr(i, 2) != "!<") {
                return lose(i);
            }
            ++scan.tokens;
            // An anchor or a tag begins a key where one may begin, and no
            // key may begin with what follows it; an alias is a node.
            pending = c != '*' && (may_key || pending);
            took('x', true, false);
            i = end;
            continue;
        }
        // A plain scalar.
        const std::size_t start = i;
        ++scan.tokens;
        in_plain = true;
        const PlainEnd end = plain_scalar_end(line, i + 1, depth);
        if (!end.known) return lose(end.at);
        i = end.at;
        pending = false;
        if (i < line.size() && line[i] == ':') {
            take_key(start, i);
            in_plain = false;
        } else if (i < line.size()) {
            in_plain = false;  // a comment or a flow indicator ends it
        }
        took('x', true, false);
    }
}

// The ways one line is read: at most one for each thing it may go on with.
class LineScans {
public:
    void push_back(const LineScan& scan) { scans_[count_++] = scan; }
    const LineScan* begin() const { return scans_.data(); }
    const LineScan* end() const { return scans_.data() + count_; }
    const LineScan& front() const { return scans_.front(); }

private:
    std::array<LineScan, 4> scans_;  // outside, in a plain, a double- and a single-quoted scalar
    std::size_t count_ = 0;
};

// Reads a line that goes on with a plain scalar of the lines before.
LineScan scan_after_plain(std::string_view line, std::optional<std::size_t> depth,
                          std::optional<std::size_t> explicit_key_column) {
    const PlainEnd end = plain_scalar_end(line, 0, depth);
    if (!end.known) return lost_scan(LineScan{}, line, end.at, false, explicit_key_column);
    LineScan scan = scan_from(line, end.at, ScanStart{depth, false, false, false, explicit_key_column});
    if (end.at >= line.size()) scan.ends_in_plain = true;
    return scan;
}

// Reads a line that goes on with a quoted scalar of the lines before.
LineScan scan_in_quote(std::string_view line, char quote, std::optional<std::size_t> depth,
                       std::optional<std::size_t> explicit_key_column) {
    const std::size_t past = quote == '"' ? past_double_quote(line, 0) : past_single_quote(line, 0);
    if (past == npos) return in_quote_at_end(LineScan{}, quote, depth, explicit_key_column);
    return scan_from(line, past, ScanStart{depth, false, false, false, explicit_key_column});
}

std::size_t indentation_of(std::string_view line) {
    std::size_t spaces = 0;
    while (spaces < line.size() && line[spaces] == ' ') ++spaces;
    return spaces;
}

bool is_blank_line(std::string_view line) { return line.find_first_not_of(" \t") == npos; }

// A line of plain text: nothing in it can start a token of its own, or end
// a plain scalar, or break a line under YAML 1.1.
bool is_plain_text(std::string_view line) {
    static constexpr auto kMarks = [] {
        std::array<bool, 256> marks{};
        for (const unsigned char c : std::string_view("[]{},:\"'#\xC2\xE2")) marks[c] = true;
        return marks;
    }();
    static constexpr auto kIndicators = [] {
        std::array<bool, 256> indicators{};
        for (const unsigned char c : std::string_view("-?&*!|>%@`")) indicators[c] = true;
        return indicators;
    }();
    bool word_start = true;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_blank(c)) {
            word_start = true;
            continue;
        }
        if (kMarks[byte] || (word_start && kIndicators[byte])) return false;
        word_start = false;
    }
    return !line.starts_with("...");
}

}  // namespace

YamlTextLine yaml_line_at(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    std::size_t next = end;
    if (next < text.size()) next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    return YamlTextLine{from, end, next};
}

YamlMark yaml_offset_mark(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t start = 0;
    for (;;) {
        const YamlTextLine at = yaml_line_at(text, start);
        if (at.next > offset || at.next == at.end) break;
        start = at.next;
        ++line;
    }
    return YamlMark{line, utf8_length(text.substr(start, offset - start)) + 1};
}

std::size_t yaml_mark_offset(std::string_view text, YamlMark mark) {
    const bool unicode_breaks = asks_for_yaml_1_1(text);
    std::size_t start = 0;
    for (std::size_t line = 1; line < mark.line; ++line) {
        const YamlTextLine at = yaml_line_at(text, start);
        std::size_t next = at.next;
        if (unicode_breaks) {
            if (const auto unicode_break = next_unicode_line_break(text.substr(0, at.end), start)) {
                next = unicode_break->at + unicode_break->length;
            }
        }
        if (next == at.end) return text.size();
        start = next;
    }
    std::size_t offset = start;
    for (std::size_t column = 1; column < mark.column && offset < text.size(); ++column) {
        if (text[offset] == '\r' || text[offset] == '\n') break;
        char32_t character = 0;
        offset += std::max<std::size_t>(utf8_decode_at(text, offset, character), 1);
    }
    return std::min(offset, text.size());
}

void YamlTokenTally::add_tokens(std::size_t tokens, bool library_holds_none) {
    total_ += tokens;
    held_ = library_holds_none ? tokens : held_ + tokens;
}

void YamlTokenTally::add_line(std::string_view line) {
    // Under YAML 1.1, NEL, LS and PS break lines too: each piece is read as
    // a line, but only the first begins one for certain.
    std::size_t start = 0;
    while (const auto unicode_break = next_unicode_line_break(line, start)) {
        add_piece(line.substr(start, unicode_break->at - start), start == 0);
        start = unicode_break->at + unicode_break->length;
    }
    add_piece(line.substr(start), start == 0);
}

void YamlTokenTally::add_piece(std::string_view line, bool line_start) {
    using Block = Openings::Block;
    Openings& open = openings_;
    const bool marker = line_start && is_document_marker(line);
    if (marker) open = Openings{};  // it ends every scalar and collection
    const bool blank = is_blank_line(line);
    const std::size_t indentation = indentation_of(line);
    // Whether the line begins at its indentation, rather than with a tab.
    const bool indented = indentation < line.size() && line[indentation] != '\t';
    switch (open.block) {
        case Block::Header:
            if (blank) return;
            if (static_cast<long>(indentation) > open.block_parent) {
                open.block = Block::Text;
                open.block_indent = indentation;
                return;
            }
            // The scalar is empty: the line is outside it.
            open.block = indented ? Block::None : Block::Maybe;
            open.block_at_top = false;
            break;
        case Block::Text:
            if (blank || indentation >= open.block_indent) return;
            open.block = indented ? Block::None : Block::Maybe;
            open.block_at_top = false;
            break;
        case Block::Maybe:
            if (!blank && indentation == 0 && indented && !open.block_at_top) open.block = Block::None;
            break;
        case Block::None: break;
    }
    if (blank) return;
    const bool outside = open.outside || open.block == Block::Maybe;
    if (!marker && is_plain_text(line)) {
        // However long a run of such lines, the library starts at most a
        // scalar, a key at the indentation after it, and the next one it
        // then refuses: the rest go on with a scalar.
        if (outside && plain_run_ < kPlainRunTokens) {
            ++plain_run_;
            add_tokens(1, false);
        }
        if (outside) {
            open.in_plain = true;
            open.pending_key = false;
            open.keys_may_start = false;
        }
        return;
    }
    plain_run_ = 0;
    const std::optional<std::size_t> depth = open.flow_depth;
    LineScans scans;
    if (outside) {
        // A line break lets a key begin again outside flow collections.
        const bool key_may_start = outside_flow(depth) || open.keys_may_start;
        scans.push_back(
            scan_from(line, 0, ScanStart{depth, true, key_may_start, open.pending_key, open.explicit_key_column}));
    }
    if (open.in_plain && !marker) scans.push_back(scan_after_plain(line, depth, open.explicit_key_column));
    if (open.in_double) scans.push_back(scan_in_quote(line, '"', depth, open.explicit_key_column));
    if (open.in_single) scans.push_back(scan_in_quote(line, '\'', depth, open.explicit_key_column));
    std::size_t tokens = 0;
    for (const LineScan& scan : scans) tokens = std::max(tokens, scan.tokens);
    // A line that begins with a key and its `:` leaves the library holding
    // no token from the lines before: taking the key drops every key it kept
    // open on another line, and the `:` settles it. Outside flow collections,
    // so does an entry of a block list (or an explicit key), which drops them
    // all; and a document marker. Inside a flow collection, so does a line
    // that begins with a node where a key may begin and ends with a `,` at
    // the nesting it began with: the node's key drops the keys of the
    // collections begun on the lines before, the `,` the rest. None of this
    // holds inside a flow collection written as an explicit key, whose own
    // key stays open to its end.
    const bool only_outside = open.outside && !open.in_double && !open.in_single && open.block == Block::None;
    const LineScan& first = scans.front();
    const bool ends_an_item = !open.in_plain && open.keys_may_start && first.node_first && first.last == ',' &&
                              !first.lost && depth && *depth > 0 && first.flow_depth == depth &&
                              first.least_depth == depth;
    const bool settles = marker || (line_start && only_outside && !open.held_level &&
                                    (first.key_first || first.entry_first || ends_an_item));
    // A block scalar's text is known to begin below its header only when
    // every way of reading the line ends with that header, of one node.
    const bool known_header =
        only_outside && first.header && first.header_node != kNoNode && first.header_indicator == 0 &&
        std::all_of(scans.begin(), scans.end(), [&](const LineScan& scan) {
            return scan.header && !scan.lost && scan.header_node == first.header_node && scan.header_indicator == 0;
        });
    const bool any_header =
        std::any_of(scans.begin(), scans.end(), [](const LineScan& scan) { return scan.header || scan.lost; });
    Openings next;
    next.outside = false;
    next.flow_depth = first.flow_depth;
    next.keys_may_start = first.last == 0
                              ? open.keys_may_start
                              : !first.lost && (first.last == ',' || first.last == '[' || first.last == '{');
    next.held_level = open.held_level;
    for (const LineScan& scan : scans) {
        next.outside |= scan.ends_outside || scan.lost;
        next.in_plain |= scan.ends_in_plain || scan.lost;
        next.in_double |= scan.ends_in_double || scan.lost;
        next.in_single |= scan.ends_in_single || scan.lost;
        if (scan.lost || scan.flow_depth != next.flow_depth) next.flow_depth.reset();
        next.pending_key |= scan.pending_key_at_end || scan.lost_pending;
        if (scan.explicit_key_column) {
            next.explicit_key_column = std::max(next.explicit_key_column.value_or(0), *scan.explicit_key_column);
        }
        if (scan.held_level || scan.lost_opens) {
            const std::size_t level = scan.lost_opens ? 0 : *scan.held_level;
            next.held_level = next.held_level ? std::min(*next.held_level, level) : level;
        }
    }
    // A held collection ends where the nesting comes back to where it began.
    if (next.held_level && next.flow_depth && *next.flow_depth <= *next.held_level) next.held_level.reset();
    if (known_header) {
        next.block = Block::Header;
        next.block_parent = first.header_node;
    } else if (any_header) {
        next.block = Block::Maybe;
        next.block_at_top = true;
    } else if (open.block == Block::Maybe) {
        next.block = Block::Maybe;
        next.block_at_top = open.block_at_top;
    }
    open = next;
    add_tokens(tokens, settles);
}

std::optional<std::size_t> YamlTrialPlan::next() {
    while (at_ < text_.size() && !too_many_tags_ && !long_held_collection_) {
        const YamlTextLine line = yaml_line_at(text_, at_);
        const std::size_t start = at_;
        const std::string_view text = text_.substr(line.start, line.end - line.start);
        if (is_document_marker(text)) {
            tag_directives_ = 0;
        } else if (text.starts_with("%TAG") && tally_.next_line_may_be_directive() &&
                   ++tag_directives_ > kYamlMaxTagDirectives) {
            too_many_tags_ = start;
            return std::nullopt;
        }
        const std::size_t total_before = tally_.total();
        const bool was_in_held_collection = tally_.in_held_collection();
        tally_.add_line(text);
        at_ = line.next;
        // A read cut inside a long run of held tokens ends there with a fault,
        // so after a cut only what follows it can be held.
        const std::size_t since_cut = tally_.total() - total_at_cut_;
        if (!was_in_held_collection && tally_.in_held_collection()) held_collection_start_ = start;
        if (tally_.in_held_collection() && tally_.held() > budget_) {
            long_held_collection_ = held_collection_start_;
            return std::nullopt;
        }
        if (std::min(tally_.held(), since_cut) > budget_ && total_before > total_at_cut_) {
            total_at_cut_ = total_before;
            return start;
        }
    }
    return std::nullopt;
}

bool yaml_tokens_follow(std::string_view text, std::size_t from, std::size_t end) {
    for (std::size_t start = yaml_line_at(text, std::min(from, end)).next; start < end;) {
        const YamlTextLine line = yaml_line_at(text, start);
        const std::string_view part = text.substr(line.start, std::min(line.end, end) - line.start);
        // Blank lines and comments hold none, unless a quote may end a quoted scalar there.
        const std::size_t first = part.find_first_not_of(" \t");
        if (first != npos && (part[first] != '#' || part.find_first_of("\"'") != npos)) return true;
        start = line.next;
    }
    return false;
}

std::optional<std::size_t> yaml_open_quote_start(std::string_view text, std::size_t end, char quote) {
    const std::string_view before = text.substr(0, end);
    if (quote == '"') {
        // The last quote that no odd run of backslashes escapes.
        for (std::size_t at = before.rfind('"'); at != npos; at = at == 0 ? npos : before.rfind('"', at - 1)) {
            std::size_t backslashes = 0;
            while (backslashes < at && before[at - 1 - backslashes] == '\\') ++backslashes;
            if (backslashes % 2 == 0) return at;
        }
        return std::nullopt;
    }
    // Inside the scalar quotes come in pairs: it opens at the first quote of
    // the last run of an odd length.
    for (std::size_t run_end = before.size(); run_end > 0;) {
        const std::size_t last = before.rfind('\'', run_end - 1);
        if (last == npos) return std::nullopt;
        std::size_t first = last;
        while (first > 0 && before[first - 1] == '\'') --first;
        if ((last + 1 - first) % 2 == 1) return first;
        run_end = first;
    }
    return std::nullopt;
}

}  // namespace pelox
