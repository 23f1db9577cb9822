// Small readers and builders over JSON values: a member by key, a value by
// dotted path, the numeric id of a record, and objects assembled from
// optional members. Every '.' of a dotted path separates two member names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace pelox {

// ---- reading ----

// The member named `key` when `value` is an object that has it (it may be
// null); null pointer otherwise.
inline const nlohmann::json* json_get(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto& members = value.get_ref<const nlohmann::json::object_t&>();
    const auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

// The member of an object; a shared null for a non-object or a missing key.
const nlohmann::json& json_index(const nlohmann::json& value, std::string_view key);

// The value at a dotted path; null pointer when a step is missing, meets a
// non-object, or the value reached is null.
const nlohmann::json* json_path(const nlohmann::json& value, std::string_view path);

// The text at the path when it is a string.
std::optional<std::string_view> json_path_str(const nlohmann::json& value, std::string_view path);

// A JSON string of the text at the path trimmed of Unicode white space;
// none when absent, not a string or empty after trimming.
std::optional<nlohmann::json> json_path_trimmed_string(const nlohmann::json& value, std::string_view path);

// A copy of the value at the path (none as for json_path).
std::optional<nlohmann::json> json_path_cloned(const nlohmann::json& value, std::string_view path);

// The text at the path, or an empty text.
std::string json_path_string_or_empty(const nlohmann::json& value, std::string_view path);

// The text at the dotted path as an owned string, or none.
std::optional<std::string> json_path_string(const nlohmann::json& value, std::string_view path);

// The string items of an array, in order; other items and non-arrays give nothing.
std::vector<std::string> json_string_items(const nlohmann::json& array);
std::vector<std::string> json_string_items(const nlohmann::json* array);  // none: nothing

// The member "id" as an unsigned 64-bit number: a non-negative integer, or a
// string of decimal digits with an optional leading '+' (no trimming).
std::optional<std::uint64_t> json_object_id(const nlohmann::json& value);

// "metadata.id", from a non-negative integer number only.
std::optional<std::uint64_t> json_metadata_id(const nlohmann::json& value);

// The items of an array; an empty list for any other value.
nlohmann::json::array_t json_into_array(nlohmann::json value);

// A view of the items of an array value; empty for any other value.
std::span<const nlohmann::json> json_array_items(const nlohmann::json& value);

// The converted value, or the default when the conversion failed.
template <class E>
nlohmann::json json_result_or(const Result<nlohmann::json, E>& converted, nlohmann::json fallback) {
    return converted.ok() ? converted.value() : std::move(fallback);
}

// ---- building ----

// The value as compact JSON text (no spaces); bytes of strings that are not
// UTF-8 come out as U+FFFD.
std::string json_compact_text(const nlohmann::json& value);

nlohmann::json json_str_value(std::string_view text);
nlohmann::json opt_string_to_json(const std::optional<std::string>& text);

using JsonField = std::pair<std::string, std::optional<nlohmann::json>>;

// An object with one member per field, leaving out absent, null and
// empty-object values (empty strings and arrays stay).
nlohmann::json json_object_from_fields(std::vector<JsonField> fields);

nlohmann::json env_map_to_json(const std::map<std::string, std::string>& map);
nlohmann::json strings_to_json_array(const std::vector<std::string>& texts);

// Equality that keeps numbers of different kinds apart: 1, -1 and 1.0 are
// three kinds (unsigned, negative integer, float); otherwise as ==.
bool json_value_eq(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace pelox
