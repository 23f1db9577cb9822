// The secret bindings of targets (the portal's facet environments): reading
// the list of one target or of many at once, the write body of a binding,
// and writing a target's whole list. Bindings are the portal's JSON objects,
// kept whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_error.hpp"
#include "portal_client.hpp"

namespace pelox {

// "/user-api/facets/facetenvironment/{id}/secrets"
std::string facetenvironment_secrets_path(std::uint64_t target_id);

// The target's bindings in the portal's order (none for an answer that is
// not an array).
ApiResult<std::vector<nlohmann::json>> vault_read_target_bindings(const PortalClient& client, std::uint64_t target_id);

// The bindings of every target, all requests in flight at once: exactly one
// result per id, in the order of the ids; a failed read keeps its error in
// its place and does not stop the others.
std::vector<ApiResult<std::vector<nlohmann::json>>> vault_bindings_of_targets(
    const PortalClient& client, std::span<const std::uint64_t> target_ids);

// The form in which the portal takes a binding back: secretId, name, env and
// mount copied (null when absent), values only when a non-empty object,
// plaintextInHelm only when true.
nlohmann::json binding_to_api_body(const nlohmann::json& binding);

// The write form of a binding (binding_to_api_body); a binding that names
// its secret only by "secretName" keeps that name, so that rewriting a list
// never loses which secret such a binding delivers.
nlohmann::json binding_write_body(const nlohmann::json& binding);

// Replaces the target's bindings with `bodies` (PUT of one JSON array, in
// order); the list the portal answered with, none when the answer is empty
// (204) or not an array.
ApiResult<std::optional<std::vector<nlohmann::json>>> vault_write_target_bindings(
    const PortalClient& client, std::uint64_t target_id, const std::vector<nlohmann::json>& bodies);

}  // namespace pelox
