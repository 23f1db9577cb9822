// Strict reading of small YAML records from the node tree: one document, no
// repeated keys, and booleans only in the YAML 1.2 core spellings. Messages
// name the field and the position, like "missing field `name`".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.hpp"
#include "yaml_node_count.hpp"
#include "yaml_tree.hpp"

namespace pelox {

template <class T>
using YamlResult = Result<T, std::string>;

// The most a file read here may produce (see YamlNodeCount), an alias
// counted each time it is used. The files hold at most 1 MiB: one without
// aliases or tags holds no more text than that, and a config.yaml of the
// shortest contexts about 145,000 values. Reading up to the bounds takes
// some 60 MiB.
inline constexpr YamlCountBounds kYamlStrictCountBounds{.max_values = 200'000, .max_text_bytes = std::size_t{4} << 20};

// The stream of the text, holding at most one document: none for a text
// without any (empty, or only comments). More than one document is an error;
// so is a text that produces more than kYamlStrictCountBounds.
YamlResult<YamlStream> yaml_load_single_document(std::string_view text);

// The single document of a stream read by yaml_load_single_document, or null.
const YamlNode* yaml_single_document(const YamlStream& stream);

using YamlMembers = std::vector<std::pair<std::string, const YamlNode*>>;

// The members of a mapping in their order. A key that occurs twice is
// "duplicate field `{}`". `path` prefixes messages ("contexts[0]"); `record`
// names the expected record in a type error ("Context").
YamlResult<YamlMembers> yaml_mapping_members(const YamlNode& node, std::string_view path, std::string_view record);

// Looks a member up by its exact key.
const YamlNode* yaml_find_member(const YamlMembers& members, std::string_view key);

// "missing field `{}`" with the mapping's position.
std::string yaml_missing_field(const YamlNode& mapping, std::string_view path, std::string_view key);

// A scalar as text (null is a type error).
YamlResult<std::string> yaml_required_text(const YamlNode& node, std::string_view path);
// A scalar as text; null gives nothing.
YamlResult<std::optional<std::string>> yaml_optional_text(const YamlNode& node, std::string_view path);
// true/True/TRUE/false/False/FALSE as a plain scalar; null gives nothing when
// `allow_null`, else a type error.
YamlResult<std::optional<bool>> yaml_bool(const YamlNode& node, std::string_view path, bool allow_null);

// A type error naming what was found and what was expected.
std::string yaml_type_error(const YamlNode& node, std::string_view path, std::string_view expected);

// " at line {} column {}" for a node that has a position, else "".
std::string yaml_position(const YamlNode& node);

}  // namespace pelox
