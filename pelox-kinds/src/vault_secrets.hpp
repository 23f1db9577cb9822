// Key Vault secrets on the portal: the portal's form of a scope, listing,
// finding, reading, revealing and auditing secrets, and any other Key Vault
// request with a JSON answer (creating and rotating secrets, binding
// writes). Secret records and audit entries are the portal's JSON, kept
// whole. Nothing here writes a secret value anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_error.hpp"
#include "portal_client.hpp"
#include "resource_ref.hpp"
#include "secret_scope.hpp"

namespace pelox {

// "/user-api/vault/secrets"
inline constexpr const char* kVaultSecretsPath = "/user-api/vault/secrets";

// "{base}/{id}", "{base}/{id}/reveal", "{base}/{id}/audit"
std::string vault_secret_path(std::uint64_t id);
std::string vault_reveal_path(std::uint64_t id);
std::string vault_audit_path(std::uint64_t id);

// The portal's form of a secret scope.
struct ResolvedScope {
    std::optional<std::uint64_t> environment_id;  // scope ENVIRONMENT
    std::optional<std::uint64_t> contract_id;     // scope CONTRACT: the facet's id
    std::string display;                          // "account", "env:{slug}", "facet:{name}"
    std::optional<std::string> environment_slug;  // scope ENVIRONMENT
    std::string scope_word;                       // "CLIENT", "ENVIRONMENT" or "CONTRACT"
};

// The account needs no request; an environment is found by slug or name
// among the IAM environments, a facet by adapters_resolve_facet.
ApiResult<ResolvedScope> vault_resolve_scope(const PortalClient& client, const SecretScope& scope);

// The listing path of a resolved scope: "{base}?scope=ENVIRONMENT&environment={slug}"
// or "{base}?scope={word}", the slug and the word percent-encoded.
std::string vault_secrets_path_of_scope(const ResolvedScope& scope);

// The secrets of the scope, or of every scope without one, sorted by name
// then id (stable). A facet scope keeps only the records of that facet.
ApiResult<std::vector<nlohmann::json>> vault_list_secrets(const PortalClient& client,
                                                          const std::optional<SecretScope>& scope);

// The one secret that the reference names, read afresh by its id. A numeric
// reference is read directly, whatever the scope; a name is looked up among
// the secrets of the scope (or of every scope).
ApiResult<nlohmann::json> vault_find_secret(const PortalClient& client, const ResourceRef& ref,
                                            const std::optional<SecretScope>& scope);

ApiResult<nlohmann::json> vault_get_secret(const PortalClient& client, std::uint64_t id);

// The secret's value. POST {} to the reveal path, sent once; the portal
// records the reveal in the secret's audit log.
ApiResult<std::string> vault_reveal_secret(const PortalClient& client, std::uint64_t id);

// The secret's audit entries in the portal's order.
ApiResult<std::vector<nlohmann::json>> vault_secret_audit(const PortalClient& client, std::uint64_t id);

// One Key Vault request: the decoded JSON answer, null for an empty (or
// blank) body; Other "unexpected answer: {}" for an answer that is not JSON.
ApiResult<nlohmann::json> vault_request_json(const PortalClient& client, const std::string& method,
                                             const std::string& path, const nlohmann::json* body);

// The id of a secret record read from the portal (a number or a digit text);
// Other "the portal returned a secret without an id" when it has none, so
// that no request is ever sent for a made-up id.
ApiResult<std::uint64_t> vault_secret_id(const nlohmann::json& secret, const std::string& request_id);

}  // namespace pelox
