// The checks and small texts that the secret verbs share: the resource word
// must name secrets, the scope flags give at most one scope, the version
// label of a secret record, the secrets row of the kinds table, a target
// given as "<facet>/<target>", and the usage error of a bad --values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/cli_args.hpp"
#include "cli/cli_error.hpp"
#include "kinds_table.hpp"
#include "portal_client.hpp"
#include "secret_scope.hpp"

namespace pelox {

// Usage errors: "unknown resource type '{}'" (hint "list them with
// `pelox api-resources`"), or "{verb} {singular} is not available: {verb}
// works on secrets" for a row of another kind.
CliStatus require_secret_kind(std::string_view verb, std::string_view resource_word);

// None without a scope flag; the scope of exactly one; two or three are the
// usage error "give one of --account, -e <environment> and --facet <facet>".
CliResult<std::optional<SecretScope>> secret_scope_from_flags(const SecretScopeFlags& flags);

// As secret_scope_from_flags, and no flag at all is the usage error "say
// where the secret lives: --account, -e <environment> or --facet <facet>".
CliResult<SecretScope> require_secret_scope(const SecretScopeFlags& flags);

// "v{currentVersion}" when the record has an unsigned currentVersion, else "?".
std::string secret_version_label(const nlohmann::json& secret_record);

// The kinds row "secrets" (always in the table).
const KindRow& secrets_kind_row();

struct TargetIdLabel {
    std::uint64_t id = 0;
    std::string label;  // "{facet}/{name}", "?" for a missing part
};

// The portal id of a target given as "<facet>/<target>", resolved on the
// portal (one step). Usage errors for a malformed text, a text without a
// facet ("a target is <facet>/<target>, not '{}'") and a target the portal
// returns without an id; portal errors with the code of their kind.
CliResult<TargetIdLabel> resolve_target_id(const PortalClient& client, const std::string& target_text);

// "--values {path}=…: the reference is secretName, key:<key>, ..., not '{}'".
CliError values_flag_usage_error(std::string_view values_path, std::string_view reference);

}  // namespace pelox
