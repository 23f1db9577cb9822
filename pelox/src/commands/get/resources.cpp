/*
 * Resolves the resource words and NAME arguments of `get` and `describe`, builds the listing
 * filter of a kind, fetches objects through blocking portal calls, and adds secret bindings to
 * targets before their pages are printed. NAME parsing runs through next_parsed_reference, which
 * parse_references drives step by step and which shares one error slot with its caller. Both
 * resources_fill_secret_bindings overloads gather the ids of targets that carry one and hand them
 * to fill_bindings for a single batched read. Each answer is then mapped back through its index in
 * that id list to a callback that calls set_bindings. The remaining functions format parts of
 * describe pages or order records newest first.
 */
#include "commands/get/resources.hpp"

#include <fmt/format.h>

#include <functional>

#include <algorithm>

#include "convert_secrets.hpp"
#include "json_access.hpp"
#include "output/console.hpp"
#include "output/kind_tables.hpp"
#include "output/terminal_text.hpp"
#include "portal/api_error_convert.hpp"
#include "portal/session_block_on.hpp"
#include "portal/session_block_on_ops.hpp"
#include "vault_bindings.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

// Copies five fields of one portal binding into its status entry, renaming some on the way:
// secretName becomes secret and currentVersion becomes version.
json binding_status(const json& binding) {
    return json_object_from_fields({
        {"name", json_path_cloned(binding, "name")},
        {"secret", json_path_cloned(binding, "secretName")},
        {"version", json_path_cloned(binding, "currentVersion")},
        {"deployedVersion", json_path_cloned(binding, "deployedVersion")},
        {"state", json_path_cloned(binding, "state")},
    });
}

// Both arrays are built in the order of `bindings`, so entry i of spec.secrets and entry i of
// status.secrets describe the same binding; any earlier secrets lists are replaced, not extended.
void set_bindings(json& target, const std::vector<json>& bindings) {
    json manifest_forms = json::array();
    json states = json::array();
    for (const json& binding : bindings) {
        manifest_forms.push_back(binding_to_manifest(binding));
        states.push_back(binding_status(binding));
    }
    // A spec or status that is missing or not an object is replaced by an empty object first, so
    // the nested assignments below always index into an object.
    if (!target["spec"].is_object()) target["spec"] = json::object();
    if (!target["status"].is_object()) target["status"] = json::object();
    target["spec"]["secrets"] = std::move(manifest_forms);
    target["status"]["secrets"] = std::move(states);
}

}  // namespace

// For "deployments/web" the type is "deployments" and the name is "web"; for "builds" substr(0,
// npos) keeps the whole word and the name stays unset; for "builds/" the name is an empty string.
CliResult<KindRowAndName> kind_row_or_unknown_type(std::string_view resource_word) {
    const auto slash = resource_word.find('/');
    const std::string_view type = resource_word.substr(0, slash);
    const KindRow* row = find_kind_row(type);
    if (row == nullptr) {
        return Err{cli_error_with_hint(cli_error_usage(fmt::format("unknown resource type '{}'", type)),
                                       "list them with `pelox api-resources`")};
    }
    KindRowAndName found{row, std::nullopt};
    if (slash != std::string_view::npos) found.name = std::string(resource_word.substr(slash + 1));
    return found;
}

std::optional<ResourceRef> next_parsed_reference(std::span<const std::string> names, std::size_t& position,
                                                 std::optional<CliError>& error) {
    // The error check makes every call after a failure return none, even if the caller moves
    // `position` back.
    if (error || position >= names.size()) return std::nullopt;
    auto parsed = parse_resource_ref(names[position]);
    if (!parsed.ok()) {
        error = cli_error_usage(std::move(parsed).error());
        // Jumping to the end also stops a caller that loops on position < names.size().
        position = names.size();
        return std::nullopt;
    }
    ++position;
    return std::move(parsed).value();
}

CliResult<ResourceRef> parse_reference(std::string_view text) {
    auto parsed = parse_resource_ref(text);
    if (!parsed.ok()) return Err{cli_error_usage(std::move(parsed).error())};
    return std::move(parsed).value();
}

// The loop ends either at the end of the names or at the first bad one; the error slot tells the
// two apart, and any references parsed before a bad name are dropped. No names gives an empty
// vector.
CliResult<std::vector<ResourceRef>> parse_references(std::span<const std::string> names) {
    std::vector<ResourceRef> refs;
    std::optional<CliError> error;
    std::size_t position = 0;
    while (auto ref = next_parsed_reference(names, position, error)) refs.push_back(std::move(*ref));
    if (error) return Err{std::move(*error)};
    return refs;
}

SecretScopeFlags environment_filter_for_kind(const Session& session, KindScope scope,
                                             const std::optional<std::string>& environment, bool all_environments,
                                             const std::optional<std::string>& facet, bool account) {
    SecretScopeFlags filter;
    filter.facet = facet;
    filter.account = account;
    switch (scope) {
        // With -A the environment stays unset. Otherwise an explicit -e wins, then the selected
        // context's environment, and with neither it stays unset.
        case KindScope::Environment:
            // Contracts: -e, else the context's environment; -A lists them all.
            if (all_environments) break;
            if (environment) {
                filter.environment = environment;
            } else if (const Context* context = selected_context(session)) {
                filter.environment = context->environment;
            }
            break;
        // Kinds of any scope take only an explicit -e, never the context's environment, and ignore
        // -A.
        case KindScope::Any: filter.environment = environment; break;
        case KindScope::Account:
        // Account- and facet-scoped kinds never get an environment; facet and account were copied
        // above in every case.
        case KindScope::Facet: break;
    }
    return filter;
}

CliResult<KindObjectList> list_kind_objects_compact(const PortalClient& client, const KindRow& row,
                                                    const SecretScopeFlags& filter) {
    return session_block_on_list(client, row, scope_options_of(filter));
}

CliResult<std::vector<json>> list_kind_objects(const PortalClient& client, const KindRow& row,
                                               const SecretScopeFlags& filter) {
    // Shares the request path of the compact listing and expands its objects into JSON values
    // afterwards.
    auto objects = PELOX_TRY(list_kind_objects_compact(client, row, filter));
    return objects.take_all();
}

CliResult<json> resolve_kind_object(const PortalClient& client, const KindRow& row, const ResourceRef& ref,
                                    const SecretScopeFlags& filter) {
    return session_block_on_resolve(client, row, ref, scope_options_of(filter));
}

namespace {

// Reads the bindings of the targets with these ids in one step and hands
// each target's to `set` with the target's place among the ids.
CliStatus fill_bindings(const PortalClient& client, const std::vector<std::uint64_t>& ids,
                        const std::function<void(std::size_t, const std::vector<json>&)>& set) {
    // With no ids, no request is sent at all.
    if (ids.empty()) return {};
    // The whole batch is awaited here; if the batched call itself fails, PELOX_TRY returns that
    // error before any target is touched.
    auto answers = PELOX_TRY(session_block_on([&] { return vault_bindings_of_targets(client, ids); }));
    // Answers are read by position, matching the order of `ids`. A NotFound answer leaves its
    // target unchanged. Any other failure returns at once, and targets handled before it keep the
    // bindings they were given.
    for (std::size_t i = 0; i < answers.size(); ++i) {
        auto& answer = answers[i];
        if (answer.ok()) {
            set(i, answer.value());
        } else if (answer.error().kind != ApiErrorKind::NotFound) {
            return Err{cli_error_from_api_error(std::move(answer).error())};
        }
    }
    return {};
}

}  // namespace

CliStatus resources_fill_secret_bindings(const PortalClient& client, std::vector<json>& targets) {
    std::vector<std::uint64_t> ids;
    std::vector<json*> with_id;
    // Targets without a metadata id are skipped. `with_id` keeps pointers so that callback index i
    // leads back to its target; `targets` is not resized during the call, so the pointers stay
    // valid.
    for (json& target : targets) {
        if (const auto id = json_metadata_id(target)) {
            ids.push_back(*id);
            with_id.push_back(&target);
        }
    }
    return fill_bindings(
        client, ids, [&](std::size_t i, const std::vector<json>& bindings) { set_bindings(*with_id[i], bindings); });
}

CliStatus resources_fill_secret_bindings(const PortalClient& client, KindObjectList& targets) {
    std::vector<std::uint64_t> ids;
    std::vector<std::size_t> with_id;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (const auto id = targets.metadata_id(i)) {
            ids.push_back(*id);
            with_id.push_back(i);
        }
    }
    return fill_bindings(client, ids, [&](std::size_t i, const std::vector<json>& bindings) {
        // The entry is edited as a copy and written back with replace, instead of in place.
        json target = targets.at(with_id[i]);
        set_bindings(target, bindings);
        targets.replace(with_id[i], target);
    });
}

std::string print_related_section(std::string_view title, const std::vector<KindColumn>& columns,
                                  std::span<const json> records, std::int64_t now) {
    std::string out = fmt::format("{}:\n", title);
    if (records.empty()) return out + "  <none>\n";
    std::vector<KindColumn> shown;
    for (const KindColumn& column : columns) {
        // Columns are dropped by exact header text, so only headers spelled exactly "FACET" or
        // "ENVIRONMENTS" are removed.
        if (column.header != "FACET" && column.header != "ENVIRONMENTS") shown.push_back(column);
    }
    return out + terminal_lines(print_kind_table(shown, records, false, now), "  ");
}

CliResult<std::string> yaml_section_text(std::string_view label, const json* value) {
    // Returns an empty string rather than an error, so callers can append the result without
    // checking first.
    if (value == nullptr || !value->is_object() || value->empty()) return std::string();
    // The YAML writes control characters as escapes of its own but leaves the
    // marks that reorder or hide text raw.
    const std::string text = PELOX_TRY(render_json_or_yaml(*value, true));
    return fmt::format("{}:\n", label) + terminal_lines(text, "  ");
}

void describe_field_line(std::string& page, std::string_view label, const std::optional<std::string>& value) {
    if (!value || value->empty()) return;
    // The label and its colon are left-aligned in 14 characters: "Name" becomes "Name:" followed
    // by nine spaces, then the value passed through terminal_text.
    page += fmt::format("{:<14}{}\n", fmt::format("{}:", label), terminal_text(*value));
}

bool cmp_newest_id_first(const json& a, const json& b) {
    const auto id_a = json_metadata_id(a);
    const auto id_b = json_metadata_id(b);
    // With ids 9 and 7, the record with 9 sorts first. Two records without an id compare as equal,
    // so their relative order is kept only by a stable sort.
    if (id_a && id_b) return *id_a > *id_b;
    return id_a.has_value() && !id_b.has_value();
}

}  // namespace pelox
