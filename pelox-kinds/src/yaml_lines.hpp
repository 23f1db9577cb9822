// A YAML text's lines as libfyaml reads them: what the YAML reader checks
// before the library reads (a line too long, too many %TAG directives before
// a document), and the places of the reader's own refusals.
//
// The library ends a line at CR LF, LF or CR, and also at NEL, LS or PS while
// the stream reads as YAML 1.1: from a %YAML directive whose version it takes
// for 1.1 or less up to one it takes for a later version. It reads directives
// at the start of the stream, after a document end marker (`...`), and after
// the content of a YAML 1.1 document: there a %TAG or %YAML line ends the
// document, unless it stands inside the document's root (a block scalar
// written from the first column, or a quoted scalar, alone or in a flow
// collection).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "yaml_tree.hpp"

namespace pelox {

// A line the reader refuses before the library reads it.
struct YamlLineFault {
    enum class Kind {
        LongLine,            // longer than the longest line read
        ExcessTagDirective,  // a %TAG directive past kYamlMaxTagDirectives before one document
    };
    Kind kind;
    std::size_t line_start;  // the line's first byte
    // The library reads the text up to here: into a long line by the longest
    // length (on a character's first byte), up to an excess directive's line.
    std::size_t read_to;
};

// The length of the line break at `at`, or 0 where none begins: CR LF, LF or
// CR, and NEL, LS or PS too where `unicode_breaks` (under YAML 1.1).
std::size_t yaml_line_break_length(std::string_view text, std::size_t at, bool unicode_breaks);

// Where the line that goes on at `at` ends: at its line break, or at the
// text's end.
std::size_t yaml_line_end(std::string_view text, std::size_t at, bool unicode_breaks);

// Whether a line (without its line break) begins with a document marker:
// `---` or `...`, then a blank or the line's end.
bool yaml_document_marker(std::string_view line);

// The first line longer than `line_bytes` or the first excess %TAG
// directive, whichever comes first.
std::optional<YamlLineFault> first_line_fault(std::string_view text, std::size_t line_bytes);

// Line and column (from 1, the column in characters) of a byte offset, with
// the lines the library reads.
YamlMark yaml_offset_mark(std::string_view text, std::size_t offset);

// One line of a text as the library reads it: its characters are [start,
// end) (past a byte order mark at the stream's start), its line break after
// them.
struct YamlLine {
    std::size_t start = 0;
    std::size_t end = 0;
    bool unicode_breaks = false;  // NEL, LS and PS end lines where this one ends
};

// Tells `take` of each line of a text, in order.
void yaml_each_line(std::string_view text, const std::function<void(const YamlLine&)>& take);

// Just past the closing quote (`'` or `"`) of a quoted scalar that goes on
// at `at`, when it closes before `end`, else npos: `''` is a quote in a
// single-quoted scalar, `\` escapes the character after it in a
// double-quoted one.
std::size_t yaml_past_closing_quote(std::string_view text, std::size_t at, std::size_t end, char quote);

// Where the first node at or after `from` begins: past blanks, line breaks,
// comments, a byte order mark and the indicators that come before a node
// (`- `, `? `, `: `, `,`).
std::size_t yaml_next_node_start(std::string_view text, std::size_t from);

}  // namespace pelox
