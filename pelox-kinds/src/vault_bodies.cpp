#include "vault_bodies.hpp"

#include "json_access.hpp"

namespace pelox {

using nlohmann::json;

json vault_new_secret_body(const std::string& name, const std::string& type, const std::string& reveal_policy,
                           const std::string& rotation_policy) {
    return json{{"name", name}, {"type", type}, {"revealPolicy", reveal_policy}, {"rotationPolicy", rotation_policy}};
}

void vault_add_scope_members(json& body, const ResolvedScope& scope) {
    body["scope"] = scope.scope_word;
    if (scope.environment_id) body["environmentId"] = *scope.environment_id;
    if (scope.contract_id) body["contractId"] = *scope.contract_id;
}

std::string vault_key_values_text(const std::map<std::string, std::string>& pairs) {
    return json_compact_text(json(pairs));
}

std::string vault_registry_value(const std::string& server, const std::optional<std::string>& username,
                                 const std::string& password) {
    json registry{{"host", server}, {"insecure", false}, {"password", password}};
    if (username) registry["username"] = *username;
    return json_compact_text(registry);
}

}  // namespace pelox
