/*
 * Rotates one Key Vault secret and then deals with the targets that bind it. run_rotate checks the
 * flags, finds the secret, builds the request with rotate_request_body, confirms unless it is a
 * dry run and POSTs to the secret's rotate path. It then reads the secret again and turns its
 * "boundTo" list into BoundTargetRow values with next_bound_target_row. For targets still stale or
 * pending it either prints roll-out hints or hands them to redeploy_bound_targets, which shares
 * the line and hint helpers defined here.
 */
#include "commands/secret/rotate.hpp"

#include <fmt/format.h>

#include "commands/get/resources.hpp"
#include "commands/job/lifecycle.hpp"
#include "commands/secret/create_secret.hpp"
#include "commands/secret/redeploy.hpp"
#include "commands/secret/secret_args.hpp"
#include "commands/secret/secret_steps.hpp"
#include "commands/secret/secret_values.hpp"
#include "json_access.hpp"
#include "output/console.hpp"
#include "output/printers.hpp"
#include "output/terminal_text.hpp"
#include "portal/api_error_convert.hpp"
#include "portal/session_block_on_ops.hpp"
#include "portal/session_client.hpp"
#include "program/verbs.hpp"
#include "session/session.hpp"
#include "vault_secrets.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

// True when any flag that brings a new value was given; --remove-key is checked on its own by the
// caller.
bool any_value_source(const SecretSources& sources) {
    return !sources.from_env.empty() || !sources.from_file.empty() || sources.from_stdin || !sources.generate.empty();
}

std::string text_member(const json& object, std::string_view key) {
    const json* value = json_get(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Lists the key names in "changed"; without any, as in a rotation that changed nothing, it gives
// "nothing".
std::string changed_text(const json& answer) {
    std::vector<std::string> keys;
    if (const json* changed = json_get(answer, "changed"); changed != nullptr && changed->is_array()) {
        for (const json& key : *changed) {
            if (key.is_string()) keys.push_back(key.get<std::string>());
        }
    }
    if (keys.empty()) return "nothing";
    return fmt::format("{}", fmt::join(keys, ", "));
}

// Only an explicit false counts as unchanged; a missing or non-boolean "rotated" is taken as
// rotated.
bool answer_rotated(const json& answer) {
    const json* rotated = json_get(answer, "rotated");
    return rotated == nullptr || !rotated->is_boolean() || rotated->get<bool>();
}

}  // namespace

// Resumes at position and leaves it just past the returned item, so repeated calls walk the array
// once; items without a text "state" are skipped without ending the walk. A non-array gives none.
std::optional<BoundTargetRow> next_bound_target_row(const json& items, std::size_t& position) {
    if (!items.is_array()) return std::nullopt;
    while (position < items.size()) {
        const json& item = items[position++];
        const json* state = json_get(item, "state");
        if (state == nullptr || !state->is_string()) continue;
        BoundTargetRow row;
        // A missing or non-text facet or target shows as "?".
        row.facet = json_get(item, "facet") != nullptr && json_get(item, "facet")->is_string()
                        ? json_get(item, "facet")->get<std::string>()
                        : "?";
        row.target = json_get(item, "target") != nullptr && json_get(item, "target")->is_string()
                         ? json_get(item, "target")->get<std::string>()
                         : "?";
        row.state = state->get<std::string>();
        // A negative or non-integer deployedVersion leaves deployed_version empty, which a row
        // with a release then shows as not delivered yet.
        if (const json* deployed = json_get(item, "deployedVersion");
            deployed != nullptr && deployed->is_number_integer() &&
            (deployed->is_number_unsigned() || deployed->get<std::int64_t>() >= 0)) {
            row.deployed_version = deployed->get<std::uint64_t>();
        }
        if (const json* release = json_get(item, "release"); release != nullptr && release->is_string()) {
            row.release = release->get<std::string>();
        }
        return row;
    }
    return std::nullopt;
}

std::vector<BoundTargetRow> bound_target_rows(const json& secret) {
    std::vector<BoundTargetRow> rows;
    const json* bound = json_get(secret, "boundTo");
    // A "boundTo" that is present but not an array also gives no rows, through
    // next_bound_target_row.
    if (bound == nullptr) return rows;
    std::size_t position = 0;
    while (auto row = next_bound_target_row(*bound, position)) rows.push_back(std::move(*row));
    return rows;
}

std::vector<std::string> rotate_bound_target_lines(const std::vector<BoundTargetRow>& rows) {
    std::vector<std::string> lines;
    // Examples: "prod/web (never deployed)" without a release, "prod/web (release r7, runs v3)"
    // with both, "prod/web (release r7, not delivered yet)" with a release alone.
    for (const auto& row : rows) {
        std::string line = fmt::format("{}/{}", row.facet, row.target);
        if (!row.release) {
            line += " (never deployed)";
        } else if (row.deployed_version) {
            line += fmt::format(" (release {}, runs v{})", *row.release, *row.deployed_version);
        } else {
            line += fmt::format(" (release {}, not delivered yet)", *row.release);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void print_rollout_hint(const std::vector<BoundTargetRow>& rows) {
    for (const auto& row : rows) {
        // A target without a release has nothing to roll out, so it gets no line.
        if (!row.release) continue;
        write_stderr_line(fmt::format("  roll out: pelox deploy {} --release current --to {}", row.facet, row.target));
    }
}

CliResult<RotateBody> rotate_request_body(const RotateArgs& args, const json& secret, const std::string& name) {
    RotateBody out;
    json& body = out.body;
    body = json::object();
    // ifChanged and dryRun are sent every time, false included.
    body["ifChanged"] = args.if_changed;
    body["dryRun"] = args.dry_run;
    const bool sources_given = any_value_source(args.sources);
    if (args.restore_version) {
        // Restoring an earlier version excludes every new value and --remove-key.
        if (sources_given || !args.remove_key.empty()) {
            return Err{cli_error_usage("--restore-version takes no new values")};
        }
        body["fromVersion"] = *args.restore_version;
    } else if (text_member(secret, "format") == "KEY_VALUE") {
        const SecretValues values = PELOX_TRY(secret_value_sources(args.sources));
        if (values.key_values.empty() && values.generate_keys.empty() && args.remove_key.empty()) {
            return Err{cli_error_usage(
                "nothing to rotate: give --from-env K=VAR, --from-file K=PATH, --from-stdin K, --generate K, "
                "--remove-key K or --restore-version N")};
        }
        body["patch"] = json(values.key_values);
        body["generateKeys"] = values.generate_keys;
        body["removeKeys"] = args.remove_key;
        out.generated = !values.generate_keys.empty();
    } else {
        if (!args.remove_key.empty()) return Err{cli_error_usage("--remove-key is for k8s secrets")};
        const std::string type = text_member(secret, "type");
        // can_generate is true only for PASSWORD and TOKEN secrets; when single_secret_value
        // returns no value, the portal is asked to generate one.
        const bool can_generate = type == "PASSWORD" || type == "TOKEN";
        auto value = PELOX_TRY(single_secret_value(args.sources, name, can_generate));
        if (value) {
            body["value"] = std::move(*value);
        } else {
            body["generate"] = true;
            out.generated = true;
        }
    }
    // The length is sent in every branch when given, also with --restore-version.
    if (args.sources.length) body["length"] = *args.sources.length;
    return out;
}

CliStatus run_rotate(const Cli& cli, const RotateArgs& args) {
    PELOX_TRY_VOID(require_secret_kind("rotate", args.resource));
    const OutputFormat format = PELOX_TRY(parse_output_format(args.action_flags.output));
    // Both checks run before the session is loaded.
    if (args.wait_flags.wait && !args.redeploy) {
        return Err{cli_error_usage("--wait waits for the deployments of --redeploy")};
    }
    // The question of --redeploy needs a terminal to be answered; a dry run deploys nothing, so it
    // passes this check.
    if (args.redeploy && !args.action_flags.yes && !args.dry_run && !stdin_is_terminal()) {
        return Err{cli_error_usage("--redeploy asks before deploying; without a terminal, pass --yes")};
    }
    // "15m" is the timeout passed along as the default for --wait.
    const auto wait_timeout = PELOX_TRY(wait_flag_timeout(args.wait_flags, "15m"));
    const auto scope = PELOX_TRY(secret_scope_from_flags(args.scope_flags));
    const ResourceRef ref = PELOX_TRY(parse_reference(args.name));

    const Session session = PELOX_TRY(load_session(cli.globals));
    const PortalClient client = PELOX_TRY(session_client(session));

    const auto [secret, id, name] = PELOX_TRY(identify_secret_step(client, ref, scope, args.name));
    const std::string scope_text = secret_scope_label(secret);

    const RotateBody request = PELOX_TRY(rotate_request_body(args, secret, name));

    // A dry run writes nothing, so it is not confirmed even in a protected context.
    if (!args.dry_run) {
        PELOX_TRY_VOID(confirm_protected_context(session, args.action_flags.yes,
                                                 fmt::format("Rotate secret {} in {}", name, scope_text)));
    }

    const json answer = PELOX_TRY(
        session_block_on_vault_call(client, "POST", fmt::format("{}/{}/rotate", kVaultSecretsPath, id), request.body));

    const bool rotated = answer_rotated(answer);
    if (args.dry_run) {
        write_stderr_line(fmt::format("secret/{} in {}: would change {} (values not shown; nothing written)", name,
                                      scope_text, changed_text(answer)));
    } else if (rotated) {
        write_stderr_line(fmt::format("secret/{} in {} rotated to {} (changed: {})", name, scope_text,
                                      secret_version_label(answer), changed_text(answer)));
    } else {
        write_stderr_line(
            fmt::format("secret/{} in {} unchanged ({})", name, scope_text, secret_version_label(answer)));
    }
    // The new value is revealed only when generation was asked and the rotation really happened;
    // an unchanged answer is printed as an ordinary record.
    PELOX_TRY_VOID(show_once_notice(answer, format, request.generated && rotated));

    // Which bound targets do not run the new version yet.
    const std::string version = secret_version_label(answer);
    // The bound targets are taken from a fresh reading made after the rotation, not from the
    // secret read before it.
    auto reread = PELOX_TRY(session_block_on([&] { return vault_get_secret(client, id); }, CallArea::KeyVault));
    const std::vector<BoundTargetRow> rows = bound_target_rows(reread);

    // A dry run only lists what --redeploy would deploy: every bound target with a release,
    // whatever its state.
    if (args.dry_run) {
        if (args.redeploy) {
            for (const auto& row : rows) {
                if (row.release) {
                    write_stderr_line(
                        fmt::format("would redeploy {}/{} with release {}", row.facet, row.target, *row.release));
                }
            }
        }
        return {};
    }

    std::vector<BoundTargetRow> behind;
    for (const auto& row : rows) {
        // Only stale and pending targets are behind; any other state is left alone.
        if (row.state == "stale" || row.state == "pending") behind.push_back(row);
    }
    if (behind.empty()) return {};
    if (!args.redeploy) {
        write_stderr_line(fmt::format("Bound targets not on {} yet: {}.", version,
                                      fmt::join(rotate_bound_target_lines(behind), ", ")));
        print_rollout_hint(behind);
        return {};
    }
    return redeploy_bound_targets(client, args, behind, version, wait_timeout);
}

}  // namespace pelox
