// A kind object: a JSON object with `apiVersion`, `kind`, `metadata`, `spec`
// and, only when it has members, `status`.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace pelox {

// Metadata and spec are always present (even when empty); the status is
// dropped unless it is an object with at least one member.
nlohmann::json kind_object(std::string_view api_version, std::string_view kind, nlohmann::json metadata,
                           nlohmann::json spec, nlohmann::json status);

}  // namespace pelox
