// Listing the objects of a kinds row and resolving the one object that a
// reference names, for every kind: environments, contracts and facets,
// the targets, builds, releases and deployments of facets (gathered facet by
// facet, at most four requests in flight), and Key Vault secrets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_error.hpp"
#include "kind_object_list.hpp"
#include "kinds_table.hpp"
#include "portal_client.hpp"
#include "resource_ref.hpp"
#include "secret_scope.hpp"

namespace pelox {

// How many children requests of facets are in flight at once.
inline constexpr std::size_t kFacetChildrenInFlight = 4;

// The IAM environments as the portal lists them.
ApiResult<std::vector<nlohmann::json>> adapters_list_environments(const PortalClient& client);

// The kind objects of the row, sorted: by name then id, facet children by
// facet then id, secrets as vault_list_secrets orders them. The options
// filter contracts and facets by environment, children by facet, and
// secrets by scope (more than one scope option is BadInput).
ApiResult<std::vector<nlohmann::json>> adapters_list(const PortalClient& client, const KindRow& row,
                                                     const ScopeOptions& options);
// adapters_list with the objects held compactly, for listings that may be
// long: the list's key path is "metadata.facet" for facet children and
// "metadata.name" for every other kind.
ApiResult<KindObjectList> adapters_list_compact(const PortalClient& client, const KindRow& row,
                                                const ScopeOptions& options);

// The one kind object of the row that the reference names.
ApiResult<nlohmann::json> adapters_resolve(const PortalClient& client, const KindRow& row, const ResourceRef& ref,
                                           const ScopeOptions& options);

// The objects of one kind of facet children (targets, builds, releases,
// deployments) of the facet record, listed by its contract id with no lookup
// of the facet, sorted as adapters_list sorts them.
ApiResult<std::vector<nlohmann::json>> adapters_list_children_of(const PortalClient& client, const KindRow& row,
                                                                 const nlohmann::json& facet);

// The one child of the facet record that the reference names: by version
// ("latest", "last-success" or a version text) when it has one, else by
// name or uid. The reference's parent is not looked at: the caller has
// checked it names this facet.
ApiResult<nlohmann::json> adapters_resolve_child_of(const PortalClient& client, const KindRow& row,
                                                    const ResourceRef& ref, const nlohmann::json& facet);

// A Target kind object from a facet-environment record and the name of the
// facet whose targets are listed (none: the record's contract.name).
nlohmann::json target_kind_object(const nlohmann::json& record, const std::optional<std::string>& facet_name);

}  // namespace pelox
