// Member access on portal JSON that never fails.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace pelox {

// The member `key` when `value` is an object that has it (possibly a JSON
// null); nullptr otherwise.
inline const nlohmann::json* json_get(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

}  // namespace pelox
