// The building blocks of the converters from portal records to kind
// objects. Each gives none when the portal leaves the member out, so that
// json_object_from_fields drops it.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelox {

// The string at the path trimmed of white space; none when absent, not a
// string or empty after trimming.
std::optional<nlohmann::json> field_text(const nlohmann::json& record, std::string_view path);

// A copy of the value at the path; none when absent or null.
std::optional<nlohmann::json> field_copy(const nlohmann::json& record, std::string_view path);

// The record's "id" as a JSON number (digit strings become numbers).
std::optional<nlohmann::json> field_id(const nlohmann::json& record);

// The record's "id" written in decimal, as a JSON string.
std::optional<nlohmann::json> field_id_text(const nlohmann::json& record);

// The portal timestamp at the path as an RFC 3339 UTC text.
std::optional<nlohmann::json> field_time(const nlohmann::json& record, std::string_view path);

// Whether the value at the path is the JSON value true.
bool field_is_true(const nlohmann::json& record, std::string_view path);

}  // namespace pelox
