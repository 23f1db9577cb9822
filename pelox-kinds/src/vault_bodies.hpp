// The bodies of the Key Vault requests that create secrets, shared by the
// create commands and the planner: the members every new secret has, the
// members that place it in its scope, and the value texts of key-value and
// registry secrets.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vault_secrets.hpp"

namespace pelox {

// {"name", "type", "revealPolicy", "rotationPolicy"}, policies as the
// portal's words.
nlohmann::json vault_new_secret_body(const std::string& name, const std::string& type, const std::string& reveal_policy,
                                     const std::string& rotation_policy);

// Adds "scope", and "environmentId" or "contractId" when the scope has one.
void vault_add_scope_members(nlohmann::json& body, const ResolvedScope& scope);

// The value of a key-value secret: its pairs as one compact JSON object text.
std::string vault_key_values_text(const std::map<std::string, std::string>& pairs);

// The value of a DOCKER_REGISTRY secret: {"host", "insecure": false,
// "password"} and "username" when given, as compact JSON text.
std::string vault_registry_value(const std::string& server, const std::optional<std::string>& username,
                                 const std::string& password);

}  // namespace pelox
