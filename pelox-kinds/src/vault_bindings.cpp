#include "vault_bindings.hpp"

#include <fmt/format.h>

#include "json_access.hpp"
#include "portal_request.hpp"
#include "vault_secrets.hpp"

namespace pelox {

namespace {

nlohmann::json member_or_null(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* member = json_get(object, key);
    return member ? *member : nlohmann::json(nullptr);
}

}  // namespace

std::string facetenvironment_secrets_path(std::uint64_t target_id) {
    return fmt::format("/user-api/facets/facetenvironment/{}/secrets", target_id);
}

ApiResult<std::vector<nlohmann::json>> vault_read_target_bindings(const PortalClient& client, std::uint64_t target_id) {
    auto answer = PELOX_TRY(portal_get_json(client, facetenvironment_secrets_path(target_id)));
    return json_into_array(std::move(answer));
}

std::vector<ApiResult<std::vector<nlohmann::json>>> vault_bindings_of_targets(
    const PortalClient& client, std::span<const std::uint64_t> target_ids) {
    std::vector<std::string> paths;
    paths.reserve(target_ids.size());
    for (const std::uint64_t id : target_ids) paths.push_back(facetenvironment_secrets_path(id));

    auto answers = portal_get_json_joined(client, paths, JoinOptions{0, false});
    std::vector<ApiResult<std::vector<nlohmann::json>>> results;
    results.reserve(answers.size());
    for (auto& answer : answers) {
        if (answer.ok()) {
            results.emplace_back(json_into_array(std::move(answer).value()));
        } else {
            results.emplace_back(Err{std::move(answer).error()});
        }
    }
    return results;
}

nlohmann::json binding_to_api_body(const nlohmann::json& binding) {
    nlohmann::json body = nlohmann::json::object();
    body["secretId"] = member_or_null(binding, "secretId");
    body["name"] = member_or_null(binding, "name");
    body["env"] = member_or_null(binding, "env");
    body["mount"] = member_or_null(binding, "mount");
    if (const nlohmann::json* values = json_get(binding, "values"); values && values->is_object() && !values->empty()) {
        body["values"] = *values;
    }
    if (const nlohmann::json* plain = json_get(binding, "plaintextInHelm");
        plain && plain->is_boolean() && plain->get<bool>()) {
        body["plaintextInHelm"] = true;
    }
    return body;
}

nlohmann::json binding_write_body(const nlohmann::json& binding) {
    nlohmann::json body = binding_to_api_body(binding);
    if (body["secretId"].is_null()) {
        if (const auto name = json_path_str(binding, "secretName")) body["secretName"] = std::string(*name);
    }
    return body;
}

ApiResult<std::optional<std::vector<nlohmann::json>>> vault_write_target_bindings(
    const PortalClient& client, std::uint64_t target_id, const std::vector<nlohmann::json>& bodies) {
    const nlohmann::json array(bodies);
    auto answer = PELOX_TRY(vault_request_json(client, "PUT", facetenvironment_secrets_path(target_id), &array));
    if (!answer.is_array()) return std::optional<std::vector<nlohmann::json>>();
    return std::optional<std::vector<nlohmann::json>>(json_into_array(std::move(answer)));
}

}  // namespace pelox
