// Empty block scalars that libfyaml would read past their end.
//
// A block scalar that gives no indentation indicator ends, by YAML 1.2, at
// its first line that holds more than spaces (a comment too) when that line
// stands no deeper than the block collection that holds the scalar: the
// scalar is then empty, and the line and all after it are the collection's.
// libfyaml 0.7.12 reads such a line into the scalar when the collection is
// indented, and every line after it down to the collection's end, so that
// the scalar swallows its siblings.
//
// The reader has the library read a copy of the text in which the indicator
// (`|` or `>`) of each such scalar is written as a plain scalar (`x`): one
// byte for one byte, so every place in the copy is the place in the text,
// and the library then reads the collection right. The reader forms the
// empty scalar's text from the text itself. Where those scalars are is
// guessed here from each line; the reader checks every guess where the
// library reads it, finds every block scalar that the library reads past
// its end, and reads again where a guess was wrong or missing, a few times
// at most.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelox {

// The byte that stands for the indicator of an empty block scalar in the
// library's copy: a plain scalar of one character.
inline constexpr char kYamlEmptyBlockScalarStandIn = 'x';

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

// The text with a stand-in for the indicator (`|` or `>`, without an
// indentation indicator) of each block scalar that seems to be empty and
// followed by a line that stands no deeper than the indented block
// collection holding it; nothing when no scalar seems so. The collection is
// taken from the entries that the indicator's line begins (`- ` and keys).
// An indicator alone on its line or after an explicit key's `? ` or `: ` is
// left to the reader (the library reads the first right), and a stand-in
// may be wrong where the line is not what it seems (inside a flow
// collection, a quoted scalar or a block scalar's content).
std::optional<std::string> yaml_text_with_stand_ins(std::string_view text);

}  // namespace pelox
