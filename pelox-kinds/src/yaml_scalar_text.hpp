// The text of a YAML scalar, formed from its raw span in the source by the
// rules of its style: line folding, escapes, indentation and chomping.
//
// libfyaml finds where each scalar stands; its own way of forming the text
// rescans every run of empty lines once per line before it, so the reader
// forms the text here, in one pass over the span.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelox {

// Which characters break lines: YAML 1.2 knows LF, CR and CR LF; YAML 1.1
// (and 1.0) also NEL, read as LF, and LS and PS, which are kept as they are.
enum class YamlLineBreaks { Yaml12, Yaml11 };

enum class YamlFlowStyle { Plain, SingleQuoted, DoubleQuoted };

// The text of a flow scalar. `raw` is the plain scalar itself, or what stands
// between a quoted scalar's quotes. The escapes are taken as valid: the
// library has checked them.
std::string yaml_flow_scalar_text(std::string_view raw, YamlFlowStyle style, YamlLineBreaks breaks);

enum class YamlChomping { Clip, Strip, Keep };

// What the indicator line of a block scalar says.
struct YamlBlockHeader {
    std::size_t indicator = 0;  // where the `|` or `>` stands
    bool folded = false;        // `>`, else `|`
    YamlChomping chomping = YamlChomping::Clip;
    std::size_t indentation = 0;  // the indentation indicator's digit; 0 when there is none
};

// The header of the block scalar whose indicator is the first `|` or `>` at
// or after `from` outside comments: only blanks, line breaks, comments and
// the indicators that come before a node may stand between.
std::optional<YamlBlockHeader> yaml_block_header(std::string_view text, std::size_t from, YamlLineBreaks breaks);

// The text of a block scalar from its content lines: from the line after its
// indicator up to where the library ended it. `parent_indentation` is the
// column of the block collection it stands in (0 at the top level): an
// indentation indicator counts from there. `ends_input` tells that the
// content runs to the end of the text, which then ends its last line.
std::string yaml_block_scalar_text(std::string_view content, const YamlBlockHeader& header,
                                   std::size_t parent_indentation, bool ends_input, YamlLineBreaks breaks);

}  // namespace pelox
