#include "commands/secret/secret_steps.hpp"

#include "convert_secrets.hpp"
#include "json_access.hpp"
#include "portal/api_error_convert.hpp"
#include "portal/session_block_on_ops.hpp"

namespace pelox {

using nlohmann::json;

CliResult<json> find_secret_step(const PortalClient& client, const ResourceRef& ref,
                                 const std::optional<SecretScope>& scope) {
    return session_block_on_find_secret(client, ref, scope);
}

CliResult<std::uint64_t> secret_id_step(const PortalClient& client, const json& secret) {
    auto id = vault_secret_id(secret, client.request_id());
    if (!id.ok()) return Err{cli_error_from_api_error(std::move(id).error(), CallArea::KeyVault)};
    return id.value();
}

std::string secret_name_or(const json& secret, const std::string& typed) {
    const auto name = json_path_str(secret, "name");
    return name ? std::string(*name) : typed;
}

CliResult<IdentifiedSecret> identify_secret_step(const PortalClient& client, const ResourceRef& ref,
                                                 const std::optional<SecretScope>& scope, const std::string& typed) {
    IdentifiedSecret secret;
    secret.record = PELOX_TRY(find_secret_step(client, ref, scope));
    secret.id = PELOX_TRY(secret_id_step(client, secret.record));
    secret.name = secret_name_or(secret.record, typed);
    return secret;
}

std::string secret_scope_label(const json& secret) {
    const json object = convert_secret(secret);  // the view below points into it
    const auto scope = json_path_str(object, "metadata.scope");
    return scope ? std::string(*scope) : std::string("?");
}

CliResult<std::vector<json>> read_bindings_step(const PortalClient& client, std::uint64_t target_id) {
    return session_block_on_read_bindings(client, target_id);
}

CliResult<std::vector<json>> write_bindings_step(const PortalClient& client, std::uint64_t target_id,
                                                 const std::vector<json>& bindings) {
    std::vector<json> bodies;
    bodies.reserve(bindings.size());
    for (const json& binding : bindings) bodies.push_back(binding_write_body(binding));
    auto written = PELOX_TRY(session_block_on_write_bindings(client, target_id, bodies));
    // An answer that is not a list (such as 204) stored what was sent.
    if (!written) return bindings;
    return std::move(*written);
}

}  // namespace pelox
