#include "json_access.hpp"

#include "text_ascii.hpp"
#include "unicode_trim.hpp"

namespace pelox {

using nlohmann::json;

const json& json_index(const json& value, std::string_view key) {
    static const json null_value;
    const json* member = json_get(value, key);
    return member ? *member : null_value;
}

const json* json_path(const json& value, std::string_view path) {
    const json* current = &value;
    while (true) {
        const auto dot = path.find('.');
        current = json_get(*current, path.substr(0, dot));
        if (current == nullptr) return nullptr;
        if (dot == std::string_view::npos) break;
        path.remove_prefix(dot + 1);
    }
    return current->is_null() ? nullptr : current;
}

std::optional<std::string_view> json_path_str(const json& value, std::string_view path) {
    const json* found = json_path(value, path);
    if (found == nullptr || !found->is_string()) return std::nullopt;
    return std::string_view(found->get_ref<const std::string&>());
}

std::optional<json> json_path_trimmed_string(const json& value, std::string_view path) {
    const auto text = json_path_str(value, path);
    if (!text) return std::nullopt;
    const std::string_view trimmed = trim_unicode(*text);
    if (trimmed.empty()) return std::nullopt;
    return json(std::string(trimmed));
}

std::optional<json> json_path_cloned(const json& value, std::string_view path) {
    const json* found = json_path(value, path);
    if (found == nullptr) return std::nullopt;
    return *found;
}

std::string json_path_string_or_empty(const json& value, std::string_view path) {
    const auto text = json_path_str(value, path);
    return text ? std::string(*text) : std::string();
}

namespace {

std::optional<std::uint64_t> non_negative_integer(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v >= 0) return static_cast<std::uint64_t>(v);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> json_object_id(const json& value) {
    const json* id = json_get(value, "id");
    if (id == nullptr) return std::nullopt;
    if (id->is_string()) return parse_u64_digits(id->get_ref<const std::string&>());
    return non_negative_integer(*id);
}

std::optional<std::uint64_t> json_metadata_id(const json& value) {
    const json* metadata = json_get(value, "metadata");
    if (metadata == nullptr) return std::nullopt;
    const json* id = json_get(*metadata, "id");
    if (id == nullptr) return std::nullopt;
    return non_negative_integer(*id);
}

json::array_t json_into_array(json value) {
    if (!value.is_array()) return {};
    return std::move(value.get_ref<json::array_t&>());
}

std::span<const json> json_array_items(const json& value) {
    if (!value.is_array()) return {};
    return value.get_ref<const json::array_t&>();
}

json json_str_value(std::string_view text) { return json(std::string(text)); }

json opt_string_to_json(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

json json_object_from_fields(std::vector<JsonField> fields) {
    json object = json::object();
    for (auto& [key, value] : fields) {
        if (!value || value->is_null()) continue;
        if (value->is_object() && value->empty()) continue;
        object[key] = std::move(*value);
    }
    return object;
}

json env_map_to_json(const std::map<std::string, std::string>& map) {
    json object = json::object();
    for (const auto& [key, value] : map) object[key] = value;
    return object;
}

json strings_to_json_array(const std::vector<std::string>& texts) {
    json array = json::array();
    for (const auto& text : texts) array.push_back(text);
    return array;
}

namespace {

enum class NumberKind { NonNegative, Negative, Float };

NumberKind number_kind(const json& value) {
    if (value.is_number_float()) return NumberKind::Float;
    if (value.is_number_unsigned()) return NumberKind::NonNegative;
    return value.get<std::int64_t>() >= 0 ? NumberKind::NonNegative : NumberKind::Negative;
}

}  // namespace

bool json_value_eq(const json& a, const json& b) {
    if (a.is_number() && b.is_number()) {
        const NumberKind kind = number_kind(a);
        if (kind != number_kind(b)) return false;
        switch (kind) {
            case NumberKind::Float: return a.get<double>() == b.get<double>();
            case NumberKind::NonNegative: return a.get<std::uint64_t>() == b.get<std::uint64_t>();
            case NumberKind::Negative: return a.get<std::int64_t>() == b.get<std::int64_t>();
        }
    }
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!json_value_eq(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto ita = a.begin(), itb = b.begin(); ita != a.end(); ++ita, ++itb) {
            if (ita.key() != itb.key() || !json_value_eq(ita.value(), itb.value())) return false;
        }
        return true;
    }
    return a == b;
}

std::optional<std::string> json_path_string(const nlohmann::json& value, std::string_view path) {
    const auto text = json_path_str(value, path);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::vector<std::string> json_string_items(const nlohmann::json& array) {
    std::vector<std::string> out;
    for (const nlohmann::json& item : json_array_items(array)) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

std::vector<std::string> json_string_items(const nlohmann::json* array) {
    return array ? json_string_items(*array) : std::vector<std::string>{};
}

std::string json_compact_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace pelox
