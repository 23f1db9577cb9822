// What `get` and `describe` share: the kinds row of a resource word (with
// the "type/name" shorthand), the references of the NAME arguments, the
// listing filter of a kind, the secret bindings of targets, and the pieces
// of a describe page.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_args.hpp"
#include "cli/cli_error.hpp"
#include "kind_object_list.hpp"
#include "kinds_table.hpp"
#include "portal_client.hpp"
#include "resource_ref.hpp"
#include "session/session.hpp"

namespace pelox {

struct KindRowAndName {
    const KindRow* row = nullptr;     // never null on success
    std::optional<std::string> name;  // the text after the first "/", possibly empty
};

// The row of the word before its first "/" (the whole word without one);
// "unknown resource type '{}'" (exit 2, hint "list them with `pelox
// api-resources`") when no row has it.
CliResult<KindRowAndName> kind_row_or_unknown_type(std::string_view resource_word);

// One step over NAME arguments: the reference of names[position], moving
// `position` on; at the end, or on a name that does not parse, none. A bad
// name leaves its usage error (the parser's text, no hint) in `error` and
// ends the iteration.
std::optional<ResourceRef> next_parsed_reference(std::span<const std::string> names, std::size_t& position,
                                                 std::optional<CliError>& error);

// One reference; a text that does not parse is a usage error with the
// parser's text.
CliResult<ResourceRef> parse_reference(std::string_view text);

// All references of the names in order, or the error of the first bad one.
CliResult<std::vector<ResourceRef>> parse_references(std::span<const std::string> names);

// The listing filter of a kind: the environment by the kind's scope (see
// the cases in the source), facet and account as given.
SecretScopeFlags environment_filter_for_kind(const Session& session, KindScope scope,
                                             const std::optional<std::string>& environment, bool all_environments,
                                             const std::optional<std::string>& facet, bool account);

// The objects of the row under the filter, in one step; portal errors with
// the code of their kind.
CliResult<std::vector<nlohmann::json>> list_kind_objects(const PortalClient& client, const KindRow& row,
                                                         const SecretScopeFlags& filter);
// The same, held compactly (for listings that are printed).
CliResult<KindObjectList> list_kind_objects_compact(const PortalClient& client, const KindRow& row,
                                                    const SecretScopeFlags& filter);

// The one object of the row that the reference names, in one step; portal
// errors with the code of their kind (a missing object: exit 3).
CliResult<nlohmann::json> resolve_kind_object(const PortalClient& client, const KindRow& row, const ResourceRef& ref,
                                              const SecretScopeFlags& filter);

// Reads the bindings of every target with a numeric metadata.id in one step
// (all requests in flight together) and sets each target's spec.secrets
// (manifest form) and status.secrets (name, secret, version,
// deployedVersion, state). A target whose read answers not found is left
// as it was; any other failure ends the call.
CliStatus resources_fill_secret_bindings(const PortalClient& client, std::vector<nlohmann::json>& targets);
CliStatus resources_fill_secret_bindings(const PortalClient& client, KindObjectList& targets);

// "{title}:\n", then "  <none>\n" or the kind table of the records (no wide
// columns, no FACET or ENVIRONMENTS column) with every line indented by two.
std::string print_related_section(std::string_view title, const std::vector<KindColumn>& columns,
                                  std::span<const nlohmann::json> records, std::int64_t now);

// "{label}:\n" and the YAML text of a non-empty object, every line indented
// by two; empty for an absent value, a non-object or an empty object.
CliResult<std::string> yaml_section_text(std::string_view label, const nlohmann::json* value);

// Appends "{label}:" padded to 14 characters, the value and "\n"; nothing
// for an absent or empty value.
void describe_field_line(std::string& page, std::string_view label, const std::optional<std::string>& value);

// Whether a sorts before b, newest first: greater metadata.id first, records
// without one after all records with one.
bool cmp_newest_id_first(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace pelox
