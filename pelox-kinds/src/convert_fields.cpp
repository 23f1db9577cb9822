#include "convert_fields.hpp"

#include "json_access.hpp"
#include "portal_time.hpp"

namespace pelox {

std::optional<nlohmann::json> field_text(const nlohmann::json& record, std::string_view path) {
    return json_path_trimmed_string(record, path);
}

std::optional<nlohmann::json> field_copy(const nlohmann::json& record, std::string_view path) {
    return json_path_cloned(record, path);
}

std::optional<nlohmann::json> field_id(const nlohmann::json& record) {
    const auto id = json_object_id(record);
    if (!id) return std::nullopt;
    return nlohmann::json(*id);
}

std::optional<nlohmann::json> field_id_text(const nlohmann::json& record) {
    const auto id = json_object_id(record);
    if (!id) return std::nullopt;
    return nlohmann::json(std::to_string(*id));
}

std::optional<nlohmann::json> field_time(const nlohmann::json& record, std::string_view path) {
    const auto text = portal_timestamp_text(json_path(record, path));
    if (!text) return std::nullopt;
    return nlohmann::json(*text);
}

bool field_is_true(const nlohmann::json& record, std::string_view path) {
    const nlohmann::json* value = json_path(record, path);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace pelox
