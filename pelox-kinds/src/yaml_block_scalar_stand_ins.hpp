// Block scalars that libfyaml 0.7.12 reads otherwise than YAML 1.2, and the
// copy of the text that the library reads in their place.
//
// A block scalar without an indentation indicator takes the indentation of
// its first line that holds more than spaces (a comment too) when that line
// stands deeper than the block collection holding the scalar (at the top
// level, whatever its indentation); otherwise the scalar is empty and ends
// before that line. The library errs at both ends:
// - An empty block scalar in an indented collection: it reads that line into
//   the scalar, and every line after it down to the collection's end, so
//   that the scalar swallows its siblings.
// - A block scalar whose indicator stands on a line that opens no entry (a
//   line of its own, after the key or `- ` that holds it): the library wants
//   its text at the indicator's column or right of it, and ends the scalar
//   empty before a line that stands left of it, which it then reads as a
//   comment or refuses.
//
// The library reads a copy of the text that differs from it only byte for
// byte, so that every place in the copy is the place in the text. There the
// indicator (`|` or `>`) of such a scalar is a plain scalar (`x`), a
// stand-in, and the lines of text of a scalar of the second kind are
// comments: the library then reads the collection right, and the reader
// forms the scalar's text from the text itself. Where those scalars are is
// guessed here from each line; the reader checks every guess where the
// library reads it, checks each block scalar that the library reads at both
// of its ends, and reads again where a guess was wrong or missing, a few
// times at most.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelox {

// The byte that stands for the indicator of a block scalar in the library's
// copy: a plain scalar of one character.
inline constexpr char kYamlBlockScalarStandIn = 'x';

// A line that holds more than spaces: where it begins, and its indentation
// (the spaces before its first other character).
struct YamlContentLine {
    std::size_t start = 0;
    std::size_t indentation = 0;
};

// The first line in [from, to) that holds more than spaces; `from` is where
// a line begins. The last piece counts when it holds more than spaces, with
// or without a line break after it.
std::optional<YamlContentLine> yaml_first_content_line(std::string_view text, std::size_t from, std::size_t to,
                                                       bool unicode_breaks);

// The lines of a block scalar without an indentation indicator, as YAML 1.2
// reads them.
struct YamlBlockLines {
    std::size_t from = 0;  // where the line after the header's begins
    std::size_t to = 0;    // where the line that ends the scalar begins, or the text's end
    // Its first line of text, which gives its indentation; none when the scalar is empty.
    std::optional<YamlContentLine> first;
    // The first of the lines of spaces alone before that line that holds
    // more spaces than it does: YAML does not allow one.
    std::optional<std::size_t> overlong_empty_line;
    // A tab that begins the text of the line after the scalar: YAML allows
    // only a comment there after spaces, or the collection's next line.
    std::optional<std::size_t> tab_after;
    bool unicode_breaks = false;  // NEL, LS and PS end its lines
};

// The lines of the block scalar whose header's line ends where `from` begins.
// `parent_column` is the column of the block collection holding it, none at
// the top level (where a document marker in the first column ends it).
YamlBlockLines yaml_block_lines(std::string_view text, std::size_t from, std::optional<std::size_t> parent_column,
                                bool unicode_breaks);

// A block scalar that the library's copy holds as a stand-in at its
// indicator and its lines of text as comments.
struct YamlTextStandIn {
    std::size_t indicator = 0;
    std::size_t lines_from = 0;  // its lines are [lines_from, lines_to)
    std::size_t lines_to = 0;
    std::size_t written_to = 0;  // just past the last byte of the copy that differs from the text
    bool unicode_breaks = false;
};

// The text that the library reads: the text itself, or a copy with stand-ins.
class YamlLibraryText {
public:
    // With stand-ins where the text's lines suggest the library would err:
    // - for the indicator of each block scalar that seems to be empty and
    //   followed by a line that stands no deeper than the indented block
    //   collection holding it, the collection taken from the entries that the
    //   indicator's line begins (`- ` and keys); an indicator alone on its
    //   line or after an explicit key's `? ` or `: ` is left to the reader;
    // - for each indicator on a line that opens no entry, after the line that
    //   opens the entry holding it, whose text begins left of it, with its
    //   lines of text as comments.
    // A guess may be wrong where a line is not what it seems (inside a flow
    // collection, a quoted scalar or a block scalar's text).
    explicit YamlLibraryText(std::string_view text);

    std::string_view view() const { return copy_ ? std::string_view(*copy_) : text_; }

    // The block scalars held as a stand-in and comments, in the text's order.
    const std::vector<YamlTextStandIn>& text_stand_ins() const { return text_stand_ins_; }

    // A stand-in for the indicator of an empty block scalar.
    void stand_in_empty(std::size_t indicator);

    // A stand-in for the indicator, and the lines of text as comments: the
    // stand-ins among those lines are put back first.
    void stand_in_text(std::size_t indicator, const YamlBlockLines& lines);

    // The text as it is written at the indicator and at the lines of text
    // that the copy holds as comments after it.
    void put_back(std::size_t indicator);

    // The text as it is written at each text stand-in from `indicator` on.
    void put_back_text_from(std::size_t indicator);

private:
    std::string& copy();
    // The first of the text stand-ins whose indicator stands at `at` or after it.
    std::vector<YamlTextStandIn>::iterator first_at_or_after(std::size_t at);

    std::string_view text_;
    std::optional<std::string> copy_;
    std::vector<YamlTextStandIn> text_stand_ins_;
};

}  // namespace pelox
