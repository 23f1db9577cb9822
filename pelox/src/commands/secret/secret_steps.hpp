// The Key Vault steps that the secret verbs share, each on its own runtime
// and with Key Vault failures converted (a refused call gets the Key Vault
// permission hint), and the texts taken from a secret record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_error.hpp"
#include "portal_client.hpp"
#include "resource_ref.hpp"
#include "secret_scope.hpp"

namespace pelox {

// The one secret the reference names, within the scope (or every scope).
CliResult<nlohmann::json> find_secret_step(const PortalClient& client, const ResourceRef& ref,
                                           const std::optional<SecretScope>& scope);

// The record's id; "the portal returned a secret without an id" (exit 1)
// when it has none, so that no request is sent for a made-up id.
CliResult<std::uint64_t> secret_id_step(const PortalClient& client, const nlohmann::json& secret);

// The record's "name", else the argument as typed.
std::string secret_name_or(const nlohmann::json& secret, const std::string& typed);

// The secret a command acts on: its record, its id (secret_id_step) and its
// name (secret_name_or).
struct IdentifiedSecret {
    nlohmann::json record;
    std::uint64_t id = 0;
    std::string name;
};
CliResult<IdentifiedSecret> identify_secret_step(const PortalClient& client, const ResourceRef& ref,
                                                 const std::optional<SecretScope>& scope, const std::string& typed);

// "account", "env:{}" or "facet:{}" of the record; "?" when it has no scope.
std::string secret_scope_label(const nlohmann::json& secret);

CliResult<std::vector<nlohmann::json>> read_bindings_step(const PortalClient& client, std::uint64_t target_id);

// Writes the target's whole list (each binding in its write form); the list
// the portal answered with, or `bindings` themselves when the answer is not a
// list (204 No Content, for one).
CliResult<std::vector<nlohmann::json>> write_bindings_step(const PortalClient& client, std::uint64_t target_id,
                                                           const std::vector<nlohmann::json>& bindings);

}  // namespace pelox
