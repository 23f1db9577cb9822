// How a YAML text is cut into lines, and where its read is tried short first.
//
// libfyaml hands a token on only once it knows whether the token begins a
// mapping key, and it keeps that question open across lines for as long as
// every new token could be a key too: nested flow collections opened line
// after line, or nodes stacked line after line with nothing between them. A
// text can so make it hold every token it has read, a few hundred bytes each,
// before it gives back the first event and with it the first fault. Such a run
// can be long only in a text that is not YAML or is nested too deeply, and the
// library reports that as soon as the run is read to an end. So where a text
// may make it hold more tokens than a read may keep, the text is first read
// up to the end of a line in that run: a fault the cut cannot have made
// stands, and the read goes on to the next such line, then to the end.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "yaml_tree.hpp"

namespace pelox {

// One line of a text: its characters are [start, end), and the next line
// starts at `next` (past its line break, CR LF, LF or CR alone).
struct YamlTextLine {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

// The line that starts at `from` (before the end of the text).
YamlTextLine yaml_line_at(std::string_view text, std::size_t from);

// Line and column (from 1, the column in characters) of a byte offset.
YamlMark yaml_offset_mark(std::string_view text, std::size_t offset);

// The byte offset of a mark the library gave (clamped to the text). A text
// that asks for YAML 1.1 may count NEL, LS and PS as line breaks too.
std::size_t yaml_mark_offset(std::string_view text, YamlMark mark);

// Counts, line after line, at least as many tokens as the library starts in
// them (its empty ones too: a key, a block collection's start and end), from
// what the lines before may have left open: a quoted, plain or block scalar,
// flow collections. It also knows where the library can be holding none: a
// line that begins with a mapping key and its `:`, or a document marker.
class YamlTokenTally {
public:
    void add_line(std::string_view line);  // the next line, without its line break

    std::size_t total() const { return total_; }  // in all the lines so far
    std::size_t held() const { return held_; }    // since the library last held none

    // Whether the lines so far end inside a flow collection that follows an
    // anchor, a tag or a `?` where a key may begin: the library holds all of
    // it until it ends, under that key.
    bool in_held_collection() const { return openings_.held_level.has_value(); }

    // Whether the next line may begin outside every scalar, where `%` at its
    // start makes a directive.
    bool next_line_may_be_directive() const { return openings_.outside || openings_.block == Openings::Block::Maybe; }

private:
    // What the lines so far may have left the library inside of.
    struct Openings {
        bool outside = true;    // nothing, or a plain scalar that may go on
        bool in_plain = false;  // a plain scalar that may go on
        bool in_double = false;
        bool in_single = false;
        std::optional<std::size_t> flow_depth = 0;  // when known
        enum class Block { None, Header, Text, Maybe } block = Block::None;
        long block_parent = -1;                          // Header: the column of the node it belongs to
        std::size_t block_indent = 0;                    // Text: the indentation of its text
        bool block_at_top = false;                       // Maybe: it may belong to no node (text at column 0)
        bool pending_key = false;                        // a key is open that a flow collection next would not take
        std::optional<std::size_t> explicit_key_column;  // a `?`'s, whose key is still being written
        bool keys_may_start = true;                      // the last token lets the next one begin a key (`,`, `[`, `{`)
        std::optional<std::size_t> held_level;           // in a held collection begun at this nesting
    };

    static constexpr std::size_t kPlainRunTokens = 3;

    void add_piece(std::string_view line, bool line_start);
    void add_tokens(std::size_t tokens, bool library_holds_none);

    Openings openings_;
    std::size_t total_ = 0;
    std::size_t held_ = 0;
    std::size_t plain_run_ = 0;
};

// The ends of lines up to which a text is read first, one after another:
// each where the text after the previous one could leave the library
// holding more than `budget` tokens.
class YamlTrialPlan {
public:
    YamlTrialPlan(std::string_view text, std::size_t budget) : text_(text), budget_(budget) {}

    std::optional<std::size_t> next();

    // Where the line that would be one %TAG directive too many begins, once
    // the plan has stopped there.
    std::optional<std::size_t> too_many_tag_directives() const { return too_many_tags_; }

    // Where a held flow collection (see YamlTokenTally) begins, once the plan
    // has stopped because the library would hold more than the budget of it:
    // YAML, but more than a read may hold.
    std::optional<std::size_t> long_held_collection() const { return long_held_collection_; }

private:
    std::string_view text_;
    std::size_t budget_;
    std::size_t at_ = 0;
    std::size_t total_at_cut_ = 0;
    std::size_t tag_directives_ = 0;  // since the last document marker
    std::optional<std::size_t> too_many_tags_;
    std::size_t held_collection_start_ = 0;
    std::optional<std::size_t> long_held_collection_;
    YamlTokenTally tally_;
};

// Whether a line after the one that holds `from` and before `end` may hold
// a token: if none does, a fault met at `from` in a text cut at `end` may
// have been made by the cut.
bool yaml_tokens_follow(std::string_view text, std::size_t from, std::size_t end);

// Where the quoted scalar (quote `"` or `'`) that is still open at `end`
// begins, when the text before `end` tells.
std::optional<std::size_t> yaml_open_quote_start(std::string_view text, std::size_t end, char quote);

}  // namespace pelox
