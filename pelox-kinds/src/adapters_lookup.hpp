// Contracts and facets on the portal: listing the contracts of a kinds row,
// finding the one contract or facet that a name, slug or id names, and
// picking the one candidate of a search (or saying why none or several
// match). Results are the portal's records as it sent them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_error.hpp"
#include "json_reader.hpp"
#include "kinds_table.hpp"
#include "portal_client.hpp"
#include "resource_ref.hpp"

namespace pelox {

// "{parent}/{name}", "{name}@{version}" or "{name}".
std::string resource_ref_display(const ResourceRef& ref);

// NotFound with the message, the request id and no HTTP status.
ApiError api_error_not_found(const std::string& request_id, std::string message);

// The path of the contract listing for the row's type set and an optional
// environment: "/user-api/contracts/", with "type={code}" when the set has
// one code and "environment={text}" (percent-encoded) when one is given.
std::string adapters_contracts_path(const KindRow& row, const std::optional<std::string>& environment);

// The contracts (or facets) of the row's type set, in the portal's order;
// records without a "type" text or of another type are dropped.
ApiResult<std::vector<nlohmann::json>> adapters_list_contracts(const PortalClient& client, const KindRow& row,
                                                               const std::optional<std::string>& environment);
// The same records handed to `each` one by one as the answer is read, none
// of them kept.
ApiResult<void> adapters_each_contract(const PortalClient& client, const KindRow& row,
                                       const std::optional<std::string>& environment, const JsonItemSink& each);

// The one contract or facet of the row's type set that `name` names: a plain
// id or a slug id such as "vm-42" is read directly, otherwise (or when a
// slug id does not fit) the row's contracts are searched by name and slug.
ApiResult<nlohmann::json> adapters_resolve_contract(const PortalClient& client, const KindRow& row,
                                                    const std::string& name);

// adapters_resolve_contract with the "facets" row.
ApiResult<nlohmann::json> adapters_resolve_facet(const PortalClient& client, const std::string& name);

// The one facet whose name is exactly `name` (never read as an id or slug),
// from one contract listing; none when no facet has that name, BadInput when
// several have it. Every other failure is passed on.
ApiResult<std::optional<nlohmann::json>> adapters_find_facet_named(const PortalClient& client, const std::string& name);

// The one candidate; NotFound "{singular} '{ref}' not found" for none,
// BadInput "'{ref}' matches {n} {plural}: {entries}; use one of these" for
// several (each entry "{metadata.facet}/{label}" or the label, the label
// being the "slug", else "metadata.uid", else "?").
ApiResult<const nlohmann::json*> adapters_pick_one(const std::string& request_id, const KindRow& row,
                                                   const ResourceRef& ref,
                                                   std::span<const nlohmann::json* const> candidates);

// Every record of the list that a finder of sort_keys.hpp would match (the
// finder's tests, applied to each record in turn), in list order.
template <class Finder>
std::vector<const nlohmann::json*> find_all_matching(std::span<const nlohmann::json> list, Finder&& finder) {
    std::vector<const nlohmann::json*> found;
    std::size_t start = 0;
    while (start < list.size()) {
        const nlohmann::json* hit = finder(list.subspan(start));
        if (hit == nullptr) break;
        found.push_back(hit);
        start = static_cast<std::size_t>(hit - list.data()) + 1;
    }
    return found;
}

}  // namespace pelox
