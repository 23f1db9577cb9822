// The static table of resource kinds: the words a user types (`get vm`,
// `get targets`, `get all`), the eight kinds they name, their verbs, scopes
// and printer columns. Built once, never changed; every operation here is a
// pure lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelox {

// The eight kinds, in table order. The adapters dispatch on it.
enum class KindId : std::uint8_t {
    Environment = 0,
    Contract = 1,
    Facet = 2,
    Target = 3,
    Build = 4,
    Release = 5,
    Deployment = 6,
    Secret = 7,
};

// Where the objects of a kind live.
enum class KindScope : std::uint8_t {
    Account = 0,
    Environment = 1,
    Facet = 2,
    Any = 3,
};

// "account", "environment", "facet" or "account,environment,facet".
std::string_view kind_scope_text(KindScope scope);

struct KindInfo {
    std::string name;                // "Facet"
    std::string api_version;         // "apps.nortavel.dev/v1alpha1"
    std::vector<std::string> verbs;  // "get", "describe", ...
    KindId id = KindId::Environment;
    KindScope scope = KindScope::Account;
    bool action_record = false;  // the kind records an action the portal ran
};

// How a printer column's value becomes a table cell.
enum class ColumnFormat : std::uint8_t {
    Plain = 0,
    Age = 1,
    Elapsed = 2,
    List = 3,
    Names = 4,
    Branches = 5,
    Count = 6,
    BindingStates = 7,
};

struct KindColumn {
    ColumnFormat format = ColumnFormat::Plain;
    std::optional<std::string> end_path;  // only on Elapsed columns
    std::string header;
    // A dotted path into the kind object; alternatives are separated by '|'
    // and tried in order (the first present, non-null value gives the cell).
    std::string path;
    bool wide_only = false;
};

struct KindRow {
    std::string plural;
    std::string singular;
    std::vector<std::string> short_names;
    const KindInfo* kind = nullptr;        // never null in the table
    std::vector<std::string> type_filter;  // portal type codes; empty: the whole kind
    std::vector<std::string> group_words;  // "all", "apps", "infra"
    std::vector<KindColumn> columns;       // in print order
};

// The eight kinds in `KindId` order.
const std::vector<KindInfo>& kind_infos();
const KindInfo& kind_info(KindId id);

// The sixteen rows in table order.
const std::vector<KindRow>& kind_rows();

// The eight portal type codes: "VM", "K8S", "VPN", "PV", "SMART" (contracts),
// then "DOCKER", "WP", "SVELTEKIT" (facets).
const std::vector<std::string>& kind_type_codes();
std::vector<std::string> contract_type_codes();
std::vector<std::string> facet_type_codes();

// The row that a resource word names: plural, singular or a short name after
// folding A-Z to lower case (nothing else is folded or trimmed); a row
// without a type filter also answers to its lower-cased kind name. Group
// words never match. Null when no row matches.
const KindRow* find_kind_row(std::string_view word);

// The portal type codes that a listing of the row keeps: the row's own
// filter, else the facet or contract family of its kind.
std::vector<std::string> kind_row_type_filter(const KindRow& row);

// One step over the rows whose group words hold `word` (byte-equal; the
// caller folds case). Starts at `position`, returns the next such row and
// moves `position` past it; null at the end of the table.
//   for (std::size_t i = 0; const KindRow* row = next_kind_row_of_group(i, "apps");) ...
const KindRow* next_kind_row_of_group(std::size_t& position, std::string_view word);

// All rows of a group, in table order.
std::vector<const KindRow*> kind_rows_of_group(std::string_view word);

// The `api-resources` listing: its header cells, and the six cells of a row
// (plural, short names, apiVersion, kind with its type codes, scope, verbs).
std::vector<std::string> api_resources_header();
std::vector<std::string> api_resources_cells(const KindRow& row);

}  // namespace pelox
