/*
 * Implements the checks and small texts shared by the secret verbs. A resource word is looked up
 * in the kinds table and must resolve to the Secret kind. The scope flags become at most one
 * SecretScope, and any scope parse error is turned into a usage error. A record's currentVersion
 * becomes a "v{n}" label, and the kinds table's secrets row is looked up once and then cached. A
 * "<facet>/<target>" text is parsed and resolved on the portal to an id plus a label.
 */
#include "commands/secret/secret_args.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "commands/get/resources.hpp"
#include "json_access.hpp"
#include "portal/api_error_convert.hpp"
#include "portal/session_block_on_ops.hpp"
#include "resource_ref.hpp"

namespace pelox {

namespace {

// Attached as the hint to the "unknown resource type" usage error only, not to the wrong-kind
// error.
constexpr const char* kApiResourcesHint = "list them with `pelox api-resources`";

}  // namespace

// A null row means the word matches no kind at all. A row whose kind is not Secret yields an error
// naming the matched kind by its singular form. An empty status means the word names secrets.
CliStatus require_secret_kind(std::string_view verb, std::string_view resource_word) {
    const KindRow* row = find_kind_row(resource_word);
    if (row == nullptr) {
        return Err{cli_error_with_hint(cli_error_usage(fmt::format("unknown resource type '{}'", resource_word)),
                                       kApiResourcesHint)};
    }
    if (row->kind->id != KindId::Secret) {
        return Err{
            cli_error_usage(fmt::format("{} {} is not available: {} works on secrets", verb, row->singular, verb))};
    }
    return {};
}

// secret_scope_from_options reports the flag-combination rule as plain text, and this wraps that
// text as a usage error. A success carries an empty optional when no scope flag was given.
CliResult<std::optional<SecretScope>> secret_scope_from_flags(const SecretScopeFlags& flags) {
    auto scope = secret_scope_from_options(flags.account, flags.environment, flags.facet);
    if (!scope.ok()) return Err{cli_error_usage(std::move(scope).error())};
    return std::move(scope).value();
}

// Errors from secret_scope_from_flags pass through unchanged; only the no-flag case, an empty
// optional, adds its own usage error here.
CliResult<SecretScope> require_secret_scope(const SecretScopeFlags& flags) {
    auto scope = PELOX_TRY(secret_scope_from_flags(flags));
    if (!scope) {
        return Err{cli_error_usage("say where the secret lives: --account, -e <environment> or --facet <facet>")};
    }
    return std::move(*scope);
}

// Both unsigned and non-negative signed JSON integers are accepted, so a currentVersion of 7
// stored either way gives "v7". A negative number, a float, a string or any other value gives "?".
std::string secret_version_label(const nlohmann::json& secret_record) {
    const nlohmann::json& version = json_index(secret_record, "currentVersion");
    if (version.is_number_unsigned()) return fmt::format("v{}", version.get<std::uint64_t>());
    if (version.is_number_integer() && version.get<std::int64_t>() >= 0) {
        return fmt::format("v{}", version.get<std::int64_t>());
    }
    return "?";
}

// The function-local static runs its lookup once, on the first call, and every later call reuses
// the cached pointer. A missing row is treated as a broken build: it prints to stderr and aborts
// instead of returning an error.
const KindRow& secrets_kind_row() {
    static const KindRow* const row = [] {
        const KindRow* found = find_kind_row("secrets");
        if (found == nullptr) {
            std::fputs("internal error: the kinds table has no secrets row\n", stderr);
            std::abort();
        }
        return found;
    }();
    return *row;
}

// Parse errors from parse_reference pass through, and a reference without a parent part (no facet)
// is a usage error. The lookup runs with default ScopeOptions, and a missing facet or name in the
// returned metadata shows as "?" in the label, for example "?/prod".
CliResult<TargetIdLabel> resolve_target_id(const PortalClient& client, const std::string& target_text) {
    const ResourceRef ref = PELOX_TRY(parse_reference(target_text));
    if (!ref.parent) return Err{cli_error_usage(fmt::format("a target is <facet>/<target>, not '{}'", target_text))};

    const KindRow* targets = find_kind_row("targets");
    // Unlike secrets_kind_row, a missing targets row is returned as an Unexpected error rather
    // than aborting.
    if (targets == nullptr) return Err{cli_error_new(ExitCode::Unexpected, "the kinds table has no targets row")};
    auto resolved = PELOX_TRY(session_block_on_resolve(client, *targets, ref, ScopeOptions{}));
    const nlohmann::json& target = resolved;

    const auto id = json_metadata_id(target);
    if (!id) return Err{cli_error_usage("the portal returned a target without an id")};
    const auto facet = json_path_str(target, "metadata.facet");
    const auto name = json_path_str(target, "metadata.name");
    return TargetIdLabel{*id, fmt::format("{}/{}", facet.value_or("?"), name.value_or("?"))};
}

// The values path and the rejected reference are substituted into one fixed message that lists
// every accepted reference form.
CliError values_flag_usage_error(std::string_view values_path, std::string_view reference) {
    return cli_error_usage(fmt::format(
        "--values {}=\u2026: the reference is secretName, key:<key>, value:<key> (with --plaintext-in-helm), "
        "envFrom, env:VAR=key[,VAR=key\u2026], volume, mount:/path or pullSecret, not '{}'",
        values_path, reference));
}

}  // namespace pelox
