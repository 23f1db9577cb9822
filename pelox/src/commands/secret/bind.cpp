// The `bind` verb: makes a target deliver a Key Vault secret as a Kubernetes
// Secret (environment variables, files, chart values). It reads the target's
// list of bindings, replaces or adds one entry and writes the whole list
// back; the report goes to standard error, the resulting bindings to
// standard output.
#include <fmt/format.h>

#include <vector>

#include "commands/get/resources.hpp"
#include "commands/secret/bind_args.hpp"
#include "commands/secret/secret_args.hpp"
#include "commands/secret/secret_steps.hpp"
#include "commands/secret/secret_views.hpp"
#include "convert_secrets.hpp"
#include "json_access.hpp"
#include "output/console.hpp"
#include "output/printers.hpp"
#include "output/terminal_text.hpp"
#include "portal/session_client.hpp"
#include "program/verbs.hpp"
#include "session/session.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

// Returns the member as text only when it is a JSON string; a missing member or one of any other
// type gives the fallback, so a number is never printed in its place.
std::string text_or(const json& object, std::string_view key, std::string fallback) {
    const json* value = json_get(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::move(fallback);
}

// Accepts only integer members that are not negative: a float such as 3.0, a string "3" or -1 all
// give none, and a value stored as unsigned is taken as it is.
std::optional<std::uint64_t> unsigned_member(const json& object, std::string_view key) {
    const json* value = json_get(object, key);
    if (value == nullptr || !value->is_number_integer()) return std::nullopt;
    if (!value->is_number_unsigned() && value->get<std::int64_t>() < 0) return std::nullopt;
    return value->get<std::uint64_t>();
}

// The scope is read from the manifest form of the binding, not from the binding itself. An
// "environment" member wins over "facet", a member that is present but not text shows as "?", and
// with neither the cell reads "account".
std::string scope_cell(const json& binding) {
    const json manifest = binding_to_manifest(binding);
    const json& secret = json_index(manifest, "secret");
    const auto text_or_question = [](const json* value) {
        return value != nullptr && value->is_string() ? value->get<std::string>() : std::string("?");
    };
    if (const json* environment = json_get(secret, "environment")) return "env:" + text_or_question(environment);
    if (const json* facet = json_get(secret, "facet")) return "facet:" + text_or_question(facet);
    return "account";
}

// Lists the chart values paths, the keys of "values", joined with ", "; a missing, non-object or
// empty "values" gives "-". The references themselves are not shown.
std::string chart_cell(const json& binding) {
    const json* values = json_get(binding, "values");
    if (values == nullptr || !values->is_object() || values->empty()) return "-";
    std::vector<std::string> paths;
    for (const auto& [path, reference] : values->items()) paths.push_back(path);
    return fmt::format("{}", fmt::join(paths, ", "));
}

// Versions are added only for "stale" with both numbers readable, e.g. deployedVersion 3 and
// currentVersion 5 give "stale (runs v3, now v5)"; any other state, or stale with a version
// missing, prints the state text alone.
std::string state_cell(const json& binding) {
    const json* state = json_get(binding, "state");
    if (state == nullptr || !state->is_string()) return "-";
    const std::string text = state->get<std::string>();
    const auto deployed = unsigned_member(binding, "deployedVersion");
    const auto current = unsigned_member(binding, "currentVersion");
    if (text == "stale" && deployed && current) return fmt::format("stale (runs v{}, now v{})", *deployed, *current);
    return text;
}

std::string bindings_table(const std::vector<json>& bindings) {
    std::vector<std::vector<std::string>> rows;
    for (const json& binding : bindings) {
        std::vector<std::string> row{text_or(binding, "name", "?"), text_or(binding, "secretName", "?"),
                                     scope_cell(binding),           binding_summary_text(binding),
                                     chart_cell(binding),           state_cell(binding)};
        // Every cell, the built ones included, passes through terminal_text before it reaches the
        // table, since all of them carry text from the portal.
        for (std::string& cell : row) cell = terminal_text(cell);
        rows.push_back(std::move(row));
    }
    return print_table({"NAME", "SECRET", "SCOPE", "IN PODS", "IN CHART", "STATE"}, rows);
}

}  // namespace

CliStatus run_bind(const Cli& cli, const BindArgs& args) {
    // All flags are parsed before the session is loaded, so a usage error needs no configuration
    // or portal call.
    PELOX_TRY_VOID(require_secret_kind("bind", args.resource));
    const OutputFormat format = PELOX_TRY(parse_output_format(args.action_flags.output));
    const auto scope = PELOX_TRY(secret_scope_from_flags(args.scope_flags));
    std::optional<json> env;
    if (args.env) env = PELOX_TRY(parse_bind_env(*args.env));
    const json values = PELOX_TRY(parse_bind_values(args.values, args.plaintext_in_helm));

    const Session session = PELOX_TRY(load_session(cli.globals));
    const PortalClient client = PELOX_TRY(session_client(session));
    const TargetIdLabel target = PELOX_TRY(resolve_target_id(client, args.target));

    const ResourceRef ref = PELOX_TRY(parse_reference(args.name));

    json binding = json::object();
    std::string secret_name = args.name;
    // With a scope or a numeric reference the secret is looked up on the portal, the binding
    // points at its id and the portal's name replaces the typed one; otherwise the binding carries
    // the typed name without a lookup.
    if (scope || resource_ref_numeric_id(ref)) {
        const IdentifiedSecret secret = PELOX_TRY(identify_secret_step(client, ref, scope, args.name));
        binding["secretId"] = secret.id;
        secret_name = secret.name;
    } else {
        binding["secretName"] = args.name;
    }
    // The Kubernetes Secret name defaults to the secret's name, e.g. secret "db" without
    // --k8s-name yields a Secret named "db"; this name is also what the merge below replaces on.
    const std::string k8s_name = args.k8s_name.value_or(secret_name);
    binding["name"] = k8s_name;
    if (env) binding["env"] = *env;
    if (args.mount) binding["mount"] = *args.mount;
    // The test is on the raw arguments: with no --values the member is left out rather than
    // written as an empty object.
    if (!args.values.empty()) binding["values"] = values;
    if (args.plaintext_in_helm) binding["plaintextInHelm"] = true;

    // Existing bindings with the same Kubernetes name are dropped and the new one goes last, so a
    // replaced binding moves to the end of the list; entries without a text name are always kept.
    std::vector<json> merged;
    for (const json& existing : PELOX_TRY(read_bindings_step(client, target.id))) {
        const json* name = json_get(existing, "name");
        if (name != nullptr && name->is_string() && name->get<std::string>() == k8s_name) continue;
        merged.push_back(existing);
    }
    merged.push_back(binding);

    // The question comes after the read and before the write, so a refusal leaves the stored list
    // untouched.
    PELOX_TRY_VOID(confirm_protected_context(session, args.action_flags.yes,
                                             fmt::format("Bind secret {} to {}", secret_name, target.label)));
    const std::vector<json> stored = PELOX_TRY(write_bindings_step(client, target.id, merged));

    // Only the first stored binding with the new name is reported, with its warnings; if the
    // answer holds none with that name, no report line is written.
    for (const json& answer : stored) {
        const json* name = json_get(answer, "name");
        if (name == nullptr || !name->is_string() || name->get<std::string>() != k8s_name) continue;
        write_stderr_line(fmt::format("secret/{} bound to {} as Secret {} ({}); the next deploy delivers it",
                                      text_or(answer, "secretName", secret_name), target.label, k8s_name,
                                      binding_summary_text(answer)));
        if (const json* warnings = json_get(answer, "warnings"); warnings != nullptr && warnings->is_array()) {
            for (const json& warning : *warnings) {
                if (warning.is_string()) write_stderr_line(fmt::format("warning: {}", warning.get<std::string>()));
            }
        }
        break;
    }

    // JSON and YAML print every stored binding as a manifest; every other format, name lines
    // included, prints the table.
    if (format.kind == OutputFormatKind::Json || format.kind == OutputFormatKind::Yaml) {
        json manifests = json::array();
        for (const json& answer : stored) manifests.push_back(binding_to_manifest(answer));
        write_stdout(PELOX_TRY(render_json_or_yaml(manifests, format.kind == OutputFormatKind::Yaml)));
    } else {
        write_stdout(bindings_table(stored));
    }
    return {};
}

}  // namespace pelox
