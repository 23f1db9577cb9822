// The `describe` verb: one portal object on a page of identity lines, its
// spec and status as YAML, and the objects related to it. The page is built
// whole and written at the end, so a failure prints nothing.
#include <fmt/format.h>

#include <algorithm>

#include "commands/get/resources.hpp"
#include "commands/secret/secret_views.hpp"
#include "json_access.hpp"
#include "output/clock.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "portal/api_error_convert.hpp"
#include "portal/session_block_on_ops.hpp"
#include "portal/session_client.hpp"
#include "program/verbs.hpp"
#include "session/session.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

// At most five newest builds or deployments, and ten usable audit records, appear on the page.
constexpr std::size_t kRecentJobs = 5;
constexpr std::size_t kRecentAccess = 10;

// Copies the string at a dotted path, or nothing when json_path_str finds none.
std::optional<std::string> text_at(const json& object, std::string_view path) {
    const auto text = json_path_str(object, path);
    if (!text) return std::nullopt;
    return std::string(*text);
}

// Joins the string items of metadata.environments with ", " and skips non-strings. An empty array
// gives an empty string rather than nothing; only a missing or non-array field gives nothing.
std::optional<std::string> environments_text(const json& object) {
    const json* items = json_path(object, "metadata.environments");
    if (items == nullptr || !items->is_array()) return std::nullopt;
    std::vector<std::string> texts;
    for (const json& item : *items) {
        if (item.is_string()) texts.push_back(item.get<std::string>());
    }
    return fmt::format("{}", fmt::join(texts, ", "));
}

// A missing or empty timestamp is returned as is. Otherwise the age is appended only when
// timestamp_age_seconds can work one out from the text.
std::optional<std::string> created_text(const json& object, std::int64_t now) {
    auto text = text_at(object, "metadata.creationTimestamp");
    if (!text || text->empty()) return text;
    if (const auto age = timestamp_age_seconds(*text, now)) return fmt::format("{} ({} ago)", *text, format_age(*age));
    return text;
}

// Writes the identity lines in a fixed order; each missing value reaches describe_field_line as
// nothing.
void identity_lines(std::string& page, const json& object, std::int64_t now) {
    describe_field_line(page, "Name", text_at(object, "metadata.name"));
    describe_field_line(page, "Kind", text_at(object, "kind"));
    describe_field_line(page, "API version", text_at(object, "apiVersion"));
    describe_field_line(page, "UID", text_at(object, "metadata.uid"));
    describe_field_line(page, "Scope", text_at(object, "metadata.scope"));
    describe_field_line(page, "Facet", text_at(object, "metadata.facet"));
    describe_field_line(page, "Environments", environments_text(object));
    describe_field_line(page, "Created", created_text(object, now));
}

const KindRow& row_named(const char* plural) {
    // The kinds table always holds the rows that describe lists.
    return *find_kind_row(plural);
}

// Lists the kind under the given filter. When newest_only is set, a stable sort with
// cmp_newest_id_first keeps ties in listing order before the list is cut to kRecentJobs.
CliStatus related_section(std::string& page, const PortalClient& client, const char* title, const KindRow& row,
                          const SecretScopeFlags& filter, bool newest_only, std::int64_t now) {
    auto records = PELOX_TRY(list_kind_objects(client, row, filter));
    if (newest_only) {
        std::stable_sort(records.begin(), records.end(), cmp_newest_id_first);
        if (records.size() > kRecentJobs) records.resize(kRecentJobs);
    }
    page += print_related_section(title, row.columns, records, now);
    return {};
}

CliStatus recent_access_section(std::string& page, const PortalClient& client, const json& secret, std::int64_t now) {
    const auto id = json_metadata_id(secret);
    if (!id) return {};
    auto entries = PELOX_TRY(session_block_on_secret_audit(client, *id, CallArea::Portal));
    std::vector<json> records;
    for (const json& entry : entries) {
        if (records.size() == kRecentAccess) break;
        if (auto record = audit_entry_record(entry, std::nullopt, now)) records.push_back(std::move(*record));
    }
    page += "Recent access:\n";
    if (records.empty()) {
        page += "  <none>\n";
        return {};
    }
    page += terminal_lines(print_recent_access_table(records, now), "  ");
    return {};
}

}  // namespace

// The type word may carry its own name as type/name, and that name wins over the NAME positional.
// One of the two is required.
CliStatus run_describe(const Cli& cli, const DescribeArgs& args) {
    const Session session = PELOX_TRY(load_session(cli.globals));
    const KindRowAndName found = PELOX_TRY(kind_row_or_unknown_type(args.resource));
    const KindRow& row = *found.row;
    const std::optional<std::string> name = found.name ? found.name : args.name;
    if (!name) return Err{cli_error_usage(fmt::format("describe {} needs a name", row.singular))};
    const ResourceRef ref = PELOX_TRY(parse_reference(*name));

    // The client is created only after the reference parses, so malformed input fails before any
    // portal call.
    const PortalClient client = PELOX_TRY(session_client(session));
    // A contract is never looked for in the context's environment only.
    const SecretScopeFlags filter =
        environment_filter_for_kind(session, row.kind->scope, args.environment, true, args.facet, args.account);
    json object = PELOX_TRY(resolve_kind_object(client, row, ref, filter));
    const KindId kind = row.kind->id;
    // A target is wrapped in a one-element vector because resources_fill_secret_bindings works on
    // a list. It is unwrapped once its bindings are filled.
    if (kind == KindId::Target) {
        std::vector<json> one{std::move(object)};
        PELOX_TRY_VOID(resources_fill_secret_bindings(client, one));
        object = std::move(one.front());
    }

    // A single clock reading is shared by every age on the page, so the ages agree with each
    // other.
    const std::int64_t now = clock_now().seconds;
    std::string page;
    identity_lines(page, object, now);
    page += PELOX_TRY(yaml_section_text("Spec", json_path(object, "spec")));
    page += PELOX_TRY(yaml_section_text("Status", json_path(object, "status")));

    // Related objects are filtered by the object's UID, or by the reference's name when the UID is
    // missing.
    const std::string owner = text_at(object, "metadata.uid").value_or(ref.name);
    if (kind == KindId::Environment) {
        SecretScopeFlags contracts;
        contracts.environment = owner;
        PELOX_TRY_VOID(related_section(page, client, "Contracts", row_named("contracts"), contracts, false, now));
    } else if (kind == KindId::Facet) {
        SecretScopeFlags children;
        children.facet = owner;
        PELOX_TRY_VOID(related_section(page, client, "Targets", row_named("targets"), children, false, now));
        PELOX_TRY_VOID(related_section(page, client, "Recent builds", row_named("builds"), children, true, now));
        PELOX_TRY_VOID(
            related_section(page, client, "Recent deployments", row_named("deployments"), children, true, now));
    } else if (kind == KindId::Secret) {
        PELOX_TRY_VOID(recent_access_section(page, client, object, now));
    }
    write_stdout(page);
    return {};
}

}  // namespace pelox
