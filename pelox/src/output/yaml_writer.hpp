// Our own YAML writer over JSON values: block style, two-space indent, and
// every string quoted that a YAML 1.1 or 1.2 reader would read as something else.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace pelox {

// The YAML text of the value, ending with one newline.
std::string yaml_text(const nlohmann::json& value);
std::string yaml_text(const nlohmann::ordered_json& value);

// The lines of one item of a block sequence whose dashes stand at `indent`,
// as yaml_text writes them inside a longer document, appended to `out`.
void append_yaml_list_item(std::string& out, const nlohmann::json& item, std::size_t indent);

}  // namespace pelox
