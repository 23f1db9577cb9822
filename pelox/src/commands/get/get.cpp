// The `get` verb: lists the objects of a kind or of a category of kinds,
// fetches named objects, or reveals one Key Vault secret, and prints them in
// the chosen output format.
#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "commands/get/resources.hpp"
#include "commands/secret/secret_args.hpp"
#include "commands/secret/secret_views.hpp"
#include "json_access.hpp"
#include "output/console.hpp"
#include "output/printers.hpp"
#include "output/terminal_text.hpp"
#include "portal/api_error_convert.hpp"
#include "portal/session_block_on_ops.hpp"
#include "portal/session_client.hpp"
#include "program/verbs.hpp"
#include "session/session.hpp"
#include "text_ascii.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

bool is_table_format(const OutputFormat& format) {
    return format.kind == OutputFormatKind::Table || format.kind == OutputFormatKind::Wide;
}

// The category word ("all", "infra", "apps") of a bare resource word that no
// kinds row answers to, or none.
std::optional<std::string> category_word(const GetArgs& args) {
    if (!args.names.empty() || args.resource.find('/') != std::string::npos) return std::nullopt;
    std::string word = ascii_lower(args.resource);
    std::size_t position = 0;
    if (next_kind_row_of_group(position, word) == nullptr) return std::nullopt;
    if (find_kind_row(args.resource) != nullptr) return std::nullopt;
    return word;
}

// Every row of the category in table order. Table formats put an empty line
// before each later kind that has records; YAML documents are separated by
// "---" and JSONPath results by a line end, so that the kinds' outputs stay
// apart. The first failure ends the listing; what was printed stays.
CliStatus get_category(const Session& session, const GetArgs& args, const OutputFormat& format,
                       const std::string& word) {
    const PortalClient client = PELOX_TRY(session_client(session));
    bool first = true;
    std::size_t position = 0;
    while (const KindRow* row = next_kind_row_of_group(position, word)) {
        const SecretScopeFlags filter = environment_filter_for_kind(session, row->kind->scope, args.environment,
                                                                    args.all_environments, args.facet, args.account);
        const auto records = PELOX_TRY(list_kind_objects_compact(client, *row, filter));
        if (!first) {
            if (is_table_format(format) && !records.empty()) write_stdout("\n");
            if (format.kind == OutputFormatKind::Yaml) write_stdout("---\n");
            if (format.kind == OutputFormatKind::JsonPath) write_stdout("\n");
        }
        PELOX_TRY_VOID(print_final_records(*row, records, format, false));
        first = false;
    }
    return {};
}

CliStatus get_reveal(const PortalClient& client, const KindRow& row, const std::vector<ResourceRef>& refs,
                     const SecretScopeFlags& filter, const OutputFormat& format) {
    if (row.kind->id != KindId::Secret) return Err{cli_error_usage("--reveal is for secrets")};
    if (refs.size() != 1) return Err{cli_error_usage("--reveal takes exactly one secret")};

    auto scope = secret_scope_from_scope_flags(scope_options_of(filter), client.request_id());
    if (!scope.ok()) return Err{cli_error_from_api_error(std::move(scope).error())};

    auto found = PELOX_TRY(session_block_on_find_secret(client, refs.front(), scope.value()));
    const json& record = found;

    // Never reveal by a made-up id: a record without one stops here.
    auto id = vault_secret_id(record, client.request_id());
    if (!id.ok()) return Err{cli_error_from_api_error(std::move(id).error(), CallArea::KeyVault)};
    auto revealed =
        PELOX_TRY(session_block_on([&] { return vault_reveal_secret(client, id.value()); }, CallArea::KeyVault));

    if (stderr_is_terminal()) {
        const auto name = json_path_str(record, "name");
        write_stderr_line(fmt::format("Revealed {} {}; the reveal is recorded in the secret's audit log.",
                                      name.value_or("?"), secret_version_label(record)));
    }
    // A record that carries a secret value is never printed as a table.
    const OutputFormat shown = is_table_format(format) ? OutputFormat{OutputFormatKind::Yaml} : format;
    const json object = print_reveal_result(record, revealed);
    return print_records(secrets_kind_row(), std::span<const json>(&object, 1), shown, true);
}

}  // namespace

CliStatus run_get(const Cli& cli, const GetArgs& args) {
    const OutputFormat format = PELOX_TRY(parse_output_format(args.output));
    const Session session = PELOX_TRY(load_session(cli.globals));
    if (const auto word = category_word(args)) return get_category(session, args, format, *word);

    const KindRowAndName found = PELOX_TRY(kind_row_or_unknown_type(args.resource));
    const KindRow& row = *found.row;
    std::vector<std::string> names;
    if (found.name) names.push_back(*found.name);
    names.insert(names.end(), args.names.begin(), args.names.end());
    const std::vector<ResourceRef> refs = PELOX_TRY(parse_references(names));

    const PortalClient client = PELOX_TRY(session_client(session));
    const SecretScopeFlags filter = environment_filter_for_kind(session, row.kind->scope, args.environment,
                                                                args.all_environments, args.facet, args.account);
    if (args.reveal) return get_reveal(client, row, refs, filter, format);

    KindObjectList records;
    if (refs.empty()) {
        records = PELOX_TRY(list_kind_objects_compact(client, row, filter));
    } else {
        for (const ResourceRef& ref : refs) records.push_back(PELOX_TRY(resolve_kind_object(client, row, ref, filter)));
    }

    const bool single = refs.size() == 1;
    if (row.kind->id == KindId::Target &&
        (single || (format.kind != OutputFormatKind::Table && format.kind != OutputFormatKind::Name))) {
        PELOX_TRY_VOID(resources_fill_secret_bindings(client, records));
    }
    return print_final_records(row, records, format, single);
}

}  // namespace pelox
