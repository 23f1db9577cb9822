// The member of a JSON object by key, without throwing.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace pelox {

// The member named `key` when `value` is an object that has it (it may be
// null); null pointer otherwise.
inline const nlohmann::json* json_get(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto& members = value.get_ref<const nlohmann::json::object_t&>();
    const auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

}  // namespace pelox
