// The `audit` verb: who created, read, rotated or revealed a Key Vault
// secret, from the secret's audit log, optionally only the recent entries.
#include <fmt/format.h>

#include "cli/durations.hpp"
#include "commands/get/resources.hpp"
#include "commands/secret/secret_args.hpp"
#include "commands/secret/secret_views.hpp"
#include "output/clock.hpp"
#include "output/console.hpp"
#include "output/printers.hpp"
#include "portal/api_error_convert.hpp"
#include "portal/session_block_on_ops.hpp"
#include "portal/session_client.hpp"
#include "program/verbs.hpp"
#include "session/session.hpp"

namespace pelox {

// The kind, output format, scope, --since and reference are all checked before the session loads;
// name and jsonpath output are refused before any portal work.
CliStatus run_audit(const Cli& cli, const AuditArgs& args) {
    PELOX_TRY_VOID(require_secret_kind("audit", args.resource));
    const OutputFormat format = PELOX_TRY(parse_output_format(args.output));
    if (format.kind == OutputFormatKind::Name || format.kind == OutputFormatKind::JsonPath) {
        return Err{cli_error_usage("audit prints table, json or yaml")};
    }
    const auto scope = PELOX_TRY(secret_scope_from_flags(args.scope_flags));
    std::optional<std::uint64_t> since;
    // --since is parsed only when given; without it no since value goes to the entry filter.
    if (args.since) since = PELOX_TRY(parse_duration(*args.since));
    const ResourceRef ref = PELOX_TRY(parse_reference(args.name));

    const Session session = PELOX_TRY(load_session(cli.globals));
    const PortalClient client = PELOX_TRY(session_client(session));

    auto found = PELOX_TRY(session_block_on_find_secret(client, ref, scope));
    // Never read the log of a made-up id: a record without one stops here.
    auto id = vault_secret_id(found, client.request_id());
    if (!id.ok()) return Err{cli_error_from_api_error(std::move(id).error(), CallArea::KeyVault)};

    // The time is read once and used both to filter entries against --since and to show ages in
    // the table, so both use the same instant.
    const std::int64_t now = clock_now().seconds;
    auto entries = PELOX_TRY(session_block_on_secret_audit(client, id.value(), CallArea::KeyVault));

    std::vector<nlohmann::json> records;
    for (const nlohmann::json& entry : entries) {
        // audit_entry_record can return nothing for an entry; only the entries it returns are
        // kept.
        if (auto record = audit_entry_record(entry, since, now)) records.push_back(std::move(*record));
    }

    switch (format.kind) {
        case OutputFormatKind::Table:
        case OutputFormatKind::Wide:
            // An empty result writes a message to standard error and nothing to standard output.
            if (records.empty()) {
                write_stderr("No audit entries found.\n");
            } else {
                write_stdout(print_recent_access_table(records, now));
            }
            return {};
        case OutputFormatKind::Json:
        case OutputFormatKind::Yaml: {
            // The explicit empty array makes json or yaml output an empty list when no entries are
            // kept.
            nlohmann::json array = nlohmann::json::array();
            for (auto& record : records) array.push_back(std::move(record));
            write_stdout(PELOX_TRY(render_json_or_yaml(array, format.kind == OutputFormatKind::Yaml)));
            return {};
        }
        case OutputFormatKind::Name:
        // These formats cannot reach here because they were refused at the start.
        case OutputFormatKind::JsonPath: break;  // refused above
    }
    return {};
}

}  // namespace pelox
