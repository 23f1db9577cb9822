// Strict reading of small YAML records with yaml-cpp's node API: one
// document, no repeated keys, and booleans only in the YAML 1.2 core spellings.
// Messages name the field and the position, like "missing field `name`".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "result.hpp"

namespace pelox {

template <class T>
using YamlResult = Result<T, std::string>;

// The single document of the text; nothing for a text without any document
// (empty, or only comments). More than one document is an error. Parser
// exceptions are caught here and returned as messages.
YamlResult<std::optional<YAML::Node>> yaml_load_single_document(std::string_view text);

// The members of a mapping in their order. A key that occurs twice is
// "duplicate field `{}`". `path` prefixes messages ("contexts[0]"); `record`
// names the expected record in a type error ("Context").
YamlResult<std::vector<std::pair<std::string, YAML::Node>>> yaml_mapping_members(const YAML::Node& node,
                                                                                std::string_view path,
                                                                                std::string_view record);

// Looks a member up by its exact key.
const YAML::Node* yaml_find_member(const std::vector<std::pair<std::string, YAML::Node>>& members,
                                   std::string_view key);

// "missing field `{}`" with the mapping's position.
std::string yaml_missing_field(const YAML::Node& mapping, std::string_view path, std::string_view key);

// A scalar as text (null is a type error).
YamlResult<std::string> yaml_required_text(const YAML::Node& node, std::string_view path);
// A scalar as text; null gives nothing.
YamlResult<std::optional<std::string>> yaml_optional_text(const YAML::Node& node, std::string_view path);
// true/True/TRUE/false/False/FALSE as a plain scalar; null gives nothing when
// `allow_null`, else a type error.
YamlResult<std::optional<bool>> yaml_bool(const YAML::Node& node, std::string_view path, bool allow_null);

// A type error naming what was found and what was expected.
std::string yaml_type_error(const YAML::Node& node, std::string_view path, std::string_view expected);

// " at line {} column {}" for a node that has a position, else "".
std::string yaml_position(const YAML::Node& node);

}  // namespace pelox
