// Named steps of the object and Key Vault operations that the verbs run:
// each runs one operation on a fresh runtime (session_block_on) and hands
// back its value or the command error (Key Vault calls with the Key Vault
// hint).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions.hpp"
#include "adapters_list.hpp"
#include "cli/cli_args.hpp"
#include "plan_model.hpp"
#include "portal/session_block_on.hpp"
#include "vault_bindings.hpp"
#include "vault_secrets.hpp"

namespace pelox {

// The kinds library's form of the command line's scope flags.
inline ScopeOptions scope_options_of(const SecretScopeFlags& flags) {
    return ScopeOptions{flags.environment, flags.facet, flags.account};
}

inline CliResult<KindObjectList> session_block_on_list(const PortalClient& client, const KindRow& row,
                                                       const ScopeOptions& options) {
    return session_block_on([&] { return adapters_list_compact(client, row, options); });
}

inline CliResult<nlohmann::json> session_block_on_resolve(const PortalClient& client, const KindRow& row,
                                                          const ResourceRef& ref, const ScopeOptions& options) {
    return session_block_on([&] { return adapters_resolve(client, row, ref, options); });
}

inline CliResult<nlohmann::json> session_block_on_find_secret(const PortalClient& client, const ResourceRef& ref,
                                                              const std::optional<SecretScope>& scope) {
    return session_block_on([&] { return vault_find_secret(client, ref, scope); }, CallArea::KeyVault);
}

inline CliResult<std::vector<nlohmann::json>> session_block_on_secret_audit(const PortalClient& client,
                                                                            std::uint64_t secret_id, CallArea area) {
    return session_block_on([&] { return vault_secret_audit(client, secret_id); }, area);
}

inline CliResult<nlohmann::json> session_block_on_vault_call(const PortalClient& client, const std::string& method,
                                                             const std::string& path,
                                                             const std::optional<nlohmann::json>& body) {
    return session_block_on([&] { return vault_request_json(client, method, path, body ? &*body : nullptr); },
                            CallArea::KeyVault);
}

inline CliResult<std::vector<nlohmann::json>> session_block_on_read_bindings(const PortalClient& client,
                                                                             std::uint64_t target_id) {
    return session_block_on([&] { return vault_read_target_bindings(client, target_id); }, CallArea::KeyVault);
}

inline CliResult<std::optional<std::vector<nlohmann::json>>> session_block_on_write_bindings(
    const PortalClient& client, std::uint64_t target_id, const std::vector<nlohmann::json>& bodies) {
    return session_block_on([&] { return vault_write_target_bindings(client, target_id, bodies); }, CallArea::KeyVault);
}

// plan_compute for one manifest object.
inline CliResult<PlanGroup> session_block_on_plan(const PortalClient& client, const ManifestObject& object) {
    return session_block_on([&] { return plan_compute(client, object); });
}

// Deploys a release ("latest", "current" or a tag) of the facet to a target;
// the created Deployment object.
inline CliResult<nlohmann::json> session_block_on_deploy(const PortalClient& client, const std::string& facet,
                                                         const std::string& release, const std::string& target) {
    return session_block_on([&] { return actions_create_deployment(client, facet, target, release); });
}

}  // namespace pelox
