#include "adapters_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "adapters_lookup.hpp"
#include "api_version.hpp"
#include "convert_jobs.hpp"
#include "convert_products.hpp"
#include "convert_secrets.hpp"
#include "json_access.hpp"
#include "kind_object.hpp"
#include "kind_object_list.hpp"
#include "kinds_errors.hpp"
#include "portal_request.hpp"
#include "sort_keys.hpp"
#include "vault_secrets.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

constexpr const char* kEnvironmentsPath = "/user-api/environments/";

// The word of a kind in "/user-api/facets/{word}…" paths.
const char* children_word(KindId kind) {
    switch (kind) {
        case KindId::Target: return "facetenvironment";
        case KindId::Build: return "build";
        case KindId::Release: return "release";
        case KindId::Deployment: return "deploy";
        default: return "";
    }
}

bool is_facet_child(KindId kind) {
    return kind == KindId::Target || kind == KindId::Build || kind == KindId::Release || kind == KindId::Deployment;
}

std::optional<std::string> facet_name_of(const json& facet) {
    const auto name = json_path_str(facet, "name");
    return name ? std::optional<std::string>(*name) : std::nullopt;
}

json convert_child(KindId kind, const json& record, const json& facet, const std::optional<std::string>& facet_name) {
    switch (kind) {
        case KindId::Target: return target_kind_object(record, facet_name);
        case KindId::Build: return convert_build(record, facet_name, source_ref_ids(facet));
        case KindId::Release: return convert_release(record, facet_name);
        default: return convert_deployment(record, facet_name);
    }
}

// The children of each facet, fetched with at most four requests in flight;
// the first failure in facet order ends the listing. Each answer is
// converted into the list as soon as it is in, whatever its place, so that
// no raw answer waits for the facets before it; the facets' runs of objects
// are then put in facet order.
ApiResult<KindObjectList> list_facet_children(const PortalClient& client, KindId kind,
                                              const std::vector<json>& facets) {
    // A facet without an id fails in its place: only the fetches before it
    // can fail first.
    std::size_t usable = 0;
    std::vector<std::string> paths;
    for (; usable < facets.size(); ++usable) {
        const auto id = json_object_id(facets[usable]);
        if (!id) break;
        paths.push_back(fmt::format("/user-api/facets/{}?contractId={}", children_word(kind), *id));
    }

    std::vector<std::optional<std::string>> facet_names;
    for (std::size_t i = 0; i < usable; ++i) facet_names.push_back(facet_name_of(facets[i]));
    KindObjectList children("metadata.facet");
    // The items of one answer come all together, so each facet's objects are
    // one run of the list.
    std::vector<IndexRange> runs(usable);
    PELOX_TRY_VOID(portal_get_json_items_joined(
        client, paths, JoinOptions{kFacetChildrenInFlight, true}, [&](std::size_t i, json& record) {
            if (runs[i].begin == runs[i].end) runs[i] = {children.size(), children.size()};
            children.push_back(convert_child(kind, record, facets[i], facet_names[i]));
            runs[i].end = children.size();
        }));
    if (usable < facets.size()) return Err{api_error_bad_input("a facet without an id", client.request_id())};

    children.arrange_runs(runs);
    children.sort_by_key_and_id();
    return children;
}

ApiResult<std::vector<json>> facets_for_children(const PortalClient& client, const std::optional<std::string>& facet) {
    if (facet) {
        auto one = PELOX_TRY(adapters_resolve_facet(client, *facet));
        return std::vector<json>{std::move(one)};
    }
    const KindRow* facets = find_kind_row("facets");
    if (facets == nullptr) return Err{api_error_other("the kinds table has no facets row", client.request_id())};
    return adapters_list_contracts(client, *facets, std::nullopt);
}

// The converted objects of the records, held compactly; each raw record is
// freed once it is converted, so that the two lists are never held whole
// side by side.
template <class Convert>
KindObjectList convert_each(std::vector<json> records, Convert convert) {
    KindObjectList objects;
    objects.reserve(records.size());
    for (json& record : records) {
        objects.push_back(convert(record));
        record = nullptr;
    }
    return objects;
}

ApiResult<KindObjectList> list_secrets(const PortalClient& client, const ScopeOptions& options) {
    const auto scope = PELOX_TRY(secret_scope_from_scope_flags(options, client.request_id()));
    auto records = PELOX_TRY(vault_list_secrets(client, scope));
    return convert_each(std::move(records), convert_secret);
}

// The version text that a `<facet>@<version>` reference is matched with.
const char* version_path(KindId kind) {
    switch (kind) {
        case KindId::Build: return "spec.version";
        case KindId::Release: return "spec.tag";
        default: return "spec.release";
    }
}

ApiResult<json> pick_by_version(const PortalClient& client, const KindRow& row, const ResourceRef& ref,
                                std::vector<json> objects) {
    std::stable_sort(objects.begin(), objects.end(), json_u64_less);
    const std::string& version = *ref.version;
    const json* picked = nullptr;
    if (version == "latest") {
        if (!objects.empty()) picked = &objects.back();
    } else {
        const bool last_success = version == "last-success";
        for (auto it = objects.rbegin(); it != objects.rend() && picked == nullptr; ++it) {
            const auto text =
                last_success ? json_path_str(*it, "status.phase") : json_path_str(*it, version_path(row.kind->id));
            if (text && *text == (last_success ? std::string_view("Succeeded") : std::string_view(version)))
                picked = &*it;
        }
    }
    if (picked == nullptr) {
        return Err{api_error_not_found(client.request_id(),
                                       fmt::format("{} '{}' not found", row.singular, resource_ref_display(ref)))};
    }
    return *picked;
}

ApiResult<json> pick_child(const PortalClient& client, const KindRow& row, const ResourceRef& ref,
                           std::vector<json> objects) {
    if (ref.version) return pick_by_version(client, row, ref, std::move(objects));
    const auto candidates = find_all_matching(std::span<const json>(objects),
                                              [&](auto list) { return find_by_metadata_name_or_uid(list, ref.name); });
    const json* picked = PELOX_TRY(adapters_pick_one(client.request_id(), row, ref, candidates));
    return *picked;
}

ApiResult<json> resolve_facet_child(const PortalClient& client, const KindRow& row, const ResourceRef& ref,
                                    const ScopeOptions& options) {
    const KindId kind = row.kind->id;
    if (ref.version && kind == KindId::Target) {
        return Err{api_error_bad_input_owned(
            fmt::format("targets are named <facet>/<name>, not '{}'", resource_ref_display(ref)), client.request_id())};
    }
    std::optional<std::string> facet = ref.parent;
    if (!facet && ref.version) facet = ref.name;
    if (!facet) facet = options.facet;

    auto objects = PELOX_TRY(adapters_list(client, row, ScopeOptions{std::nullopt, facet, false}));
    return pick_child(client, row, ref, std::move(objects));
}

}  // namespace

json target_kind_object(const json& record, const std::optional<std::string>& facet_name) {
    const auto id = json_object_id(record);
    std::optional<json> facet =
        facet_name ? std::optional<json>(*facet_name) : json_path_trimmed_string(record, "contract.name");
    auto cluster = json_path_trimmed_string(record, "contractK8S.slug");
    if (!cluster) cluster = json_path_trimmed_string(record, "contractK8S.name");

    json metadata = json_object_from_fields({
        {"name", json_path_trimmed_string(record, "name")},
        {"uid", json_path_trimmed_string(record, "slug")},
        {"id", id ? std::optional<json>(*id) : std::nullopt},
        {"facet", std::move(facet)},
    });
    json values = json_object_from_fields({
        {"git", json_path_trimmed_string(record, "valuesRepository")},
        {"files", json_path_cloned(record, "valuesFiles")},
    });
    json spec = json_object_from_fields({
        {"cluster", std::move(cluster)},
        {"namespace", json_path_trimmed_string(record, "namespace")},
        {"release", json_path_trimmed_string(record, "slug")},
        {"values", std::move(values)},
    });
    return kind_object(api_version_of_group("apps"), "Target", std::move(metadata), std::move(spec), json::object());
}

ApiResult<std::vector<json>> adapters_list_children_of(const PortalClient& client, const KindRow& row,
                                                       const json& facet) {
    if (!is_facet_child(row.kind->id)) return Err{api_error_other("not a kind of facet children", client.request_id())};
    auto children = PELOX_TRY(list_facet_children(client, row.kind->id, std::vector<json>{facet}));
    return children.take_all();
}

ApiResult<json> adapters_resolve_child_of(const PortalClient& client, const KindRow& row, const ResourceRef& ref,
                                          const json& facet) {
    auto objects = PELOX_TRY(adapters_list_children_of(client, row, facet));
    return pick_child(client, row, ref, std::move(objects));
}

ApiResult<std::vector<json>> adapters_list_environments(const PortalClient& client) {
    auto answer = PELOX_TRY(portal_get_json(client, kEnvironmentsPath));
    return json_into_array(std::move(answer));
}

ApiResult<KindObjectList> adapters_list_compact(const PortalClient& client, const KindRow& row,
                                                const ScopeOptions& options) {
    const KindId kind = row.kind->id;
    KindObjectList objects;
    switch (kind) {
        // The records are converted as the answer is read, never held whole.
        case KindId::Environment:
            PELOX_TRY_VOID(portal_get_json_items(
                client, kEnvironmentsPath, [&](json& record) { objects.push_back(convert_environment(record)); }));
            break;
        case KindId::Contract:
        case KindId::Facet:
            PELOX_TRY_VOID(adapters_each_contract(client, row, options.environment, [&](json& record) {
                objects.push_back(convert_product(record, kind));
            }));
            break;
        case KindId::Secret: return list_secrets(client, options);
        default: {
            const auto facets = PELOX_TRY(facets_for_children(client, options.facet));
            return list_facet_children(client, kind, facets);
        }
    }
    objects.sort_by_key_and_id();
    return objects;
}

ApiResult<std::vector<json>> adapters_list(const PortalClient& client, const KindRow& row,
                                           const ScopeOptions& options) {
    auto objects = PELOX_TRY(adapters_list_compact(client, row, options));
    return objects.take_all();
}

ApiResult<json> adapters_resolve(const PortalClient& client, const KindRow& row, const ResourceRef& ref,
                                 const ScopeOptions& options) {
    const KindId kind = row.kind->id;
    switch (kind) {
        case KindId::Environment: {
            const auto records = PELOX_TRY(adapters_list_environments(client));
            const auto candidates = find_all_matching(std::span<const json>(records),
                                                      [&](auto list) { return find_by_resource_ref(list, ref); });
            const json* picked = PELOX_TRY(adapters_pick_one(client.request_id(), row, ref, candidates));
            return convert_environment(*picked);
        }
        case KindId::Contract:
        case KindId::Facet: {
            const auto record = PELOX_TRY(adapters_resolve_contract(client, row, ref.name));
            return convert_product(record, kind);
        }
        case KindId::Secret: {
            const auto scope = PELOX_TRY(secret_scope_from_scope_flags(options, client.request_id()));
            const auto record = PELOX_TRY(vault_find_secret(client, ref, scope));
            return convert_secret(record);
        }
        default: break;
    }
    if ((kind == KindId::Build || kind == KindId::Deployment) && !options.facet) {
        if (const auto id = resource_ref_numeric_id(ref)) {
            const auto record =
                PELOX_TRY(portal_get_json(client, fmt::format("/user-api/facets/{}/{}", children_word(kind), *id)));
            if (kind == KindId::Build) return convert_build(record, std::nullopt, {});
            return convert_deployment(record, std::nullopt);
        }
    }
    if (!is_facet_child(kind)) return Err{api_error_other("no resolution for this kind", client.request_id())};
    return resolve_facet_child(client, row, ref, options);
}

}  // namespace pelox
