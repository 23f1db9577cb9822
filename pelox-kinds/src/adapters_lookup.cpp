#include "adapters_lookup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "json_access.hpp"
#include "kinds_errors.hpp"
#include "portal_request.hpp"
#include "sort_keys.hpp"
#include "text_ascii.hpp"
#include "url_encode.hpp"

namespace pelox {

namespace {

// The id a contract name carries: a plain id ("42", "+42"), a slug id
// ("vm-42": letters and digits, "-", an id), or none.
struct NameId {
    std::uint64_t id = 0;
    bool from_slug = false;
};

std::optional<NameId> name_id(std::string_view name) {
    if (const auto plain = parse_u64_digits(name)) return NameId{*plain, false};
    const auto dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view prefix = name.substr(0, dash);
    if (!std::all_of(prefix.begin(), prefix.end(), is_ascii_alnum)) return std::nullopt;
    const auto id = parse_u64_digits(name.substr(dash + 1));
    if (!id) return std::nullopt;
    return NameId{*id, true};
}

bool type_in_set(const std::vector<std::string>& types, std::string_view type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The one record of the row's type set named `name` by name or slug, from a
// listing of the row's contracts in all environments.
ApiResult<nlohmann::json> search_contract(const PortalClient& client, const KindRow& row, const std::string& name) {
    const auto records = PELOX_TRY(adapters_list_contracts(client, row, std::nullopt));
    const auto candidates = find_all_matching(std::span<const nlohmann::json>(records),
                                              [&](auto list) { return find_by_name_or_slug_str(list, name); });
    const ResourceRef ref{name, std::nullopt, std::nullopt};
    const nlohmann::json* picked = PELOX_TRY(adapters_pick_one(client.request_id(), row, ref, candidates));
    return *picked;
}

}  // namespace

std::string resource_ref_display(const ResourceRef& ref) {
    std::string out;
    if (ref.parent) out += *ref.parent + "/";
    out += ref.name;
    if (ref.version) out += "@" + *ref.version;
    return out;
}

ApiError api_error_not_found(const std::string& request_id, std::string message) {
    return api_error_new(ApiErrorKind::NotFound, std::move(message), request_id);
}

std::string adapters_contracts_path(const KindRow& row, const std::optional<std::string>& environment) {
    const auto types = kind_row_type_filter(row);
    std::vector<std::string> params;
    // The type code comes from the kinds table, never from the user.
    if (types.size() == 1) params.push_back("type=" + types.front());
    if (environment) params.push_back("environment=" + percent_encode_query_value(*environment));
    std::string path = "/user-api/contracts/";
    if (!params.empty()) path += "?" + fmt::format("{}", fmt::join(params, "&"));
    return path;
}

ApiResult<void> adapters_each_contract(const PortalClient& client, const KindRow& row,
                                       const std::optional<std::string>& environment, const JsonItemSink& each) {
    const auto types = kind_row_type_filter(row);
    return portal_get_json_items(client, adapters_contracts_path(row, environment), [&](nlohmann::json& record) {
        const auto type = json_path_str(record, "type");
        if (type && type_in_set(types, *type)) each(record);
    });
}

ApiResult<std::vector<nlohmann::json>> adapters_list_contracts(const PortalClient& client, const KindRow& row,
                                                               const std::optional<std::string>& environment) {
    std::vector<nlohmann::json> kept;
    PELOX_TRY_VOID(adapters_each_contract(client, row, environment,
                                          [&](nlohmann::json& record) { kept.push_back(std::move(record)); }));
    return kept;
}

ApiResult<nlohmann::json> adapters_resolve_contract(const PortalClient& client, const KindRow& row,
                                                    const std::string& name) {
    const auto search = [&] { return search_contract(client, row, name); };
    const auto id = name_id(name);
    if (!id) return search();

    auto answer = portal_get_json(client, fmt::format("/user-api/contracts/{}", id->id));
    if (!answer.ok()) {
        if (id->from_slug && answer.error().kind == ApiErrorKind::NotFound) return search();
        return Err{std::move(answer).error()};
    }
    nlohmann::json record = std::move(answer).value();
    if (id->from_slug && json_path_str(record, "slug") != std::optional<std::string_view>(name)) {
        return search();
    }
    if (const auto type = json_path_str(record, "type"); type && !type_in_set(kind_row_type_filter(row), *type)) {
        return Err{api_error_not_found(client.request_id(),
                                       fmt::format("{} is a {} contract, not a {}", name, *type, row.singular))};
    }
    return record;
}

ApiResult<nlohmann::json> adapters_resolve_facet(const PortalClient& client, const std::string& name) {
    const KindRow* facets = find_kind_row("facets");
    if (facets == nullptr) return Err{api_error_other("the kinds table has no facets row", client.request_id())};
    return adapters_resolve_contract(client, *facets, name);
}

ApiResult<std::optional<nlohmann::json>> adapters_find_facet_named(const PortalClient& client,
                                                                   const std::string& name) {
    const KindRow* facets = find_kind_row("facets");
    if (facets == nullptr) return Err{api_error_other("the kinds table has no facets row", client.request_id())};
    const auto records = PELOX_TRY(adapters_list_contracts(client, *facets, std::nullopt));
    std::vector<const nlohmann::json*> candidates;
    for (const nlohmann::json& record : records) {
        if (json_path_str(record, "name") == std::optional<std::string_view>(name)) candidates.push_back(&record);
    }
    if (candidates.empty()) return std::optional<nlohmann::json>();
    const ResourceRef ref{name, std::nullopt, std::nullopt};
    const nlohmann::json* picked = PELOX_TRY(adapters_pick_one(client.request_id(), *facets, ref, candidates));
    return std::optional<nlohmann::json>(*picked);
}

ApiResult<const nlohmann::json*> adapters_pick_one(const std::string& request_id, const KindRow& row,
                                                   const ResourceRef& ref,
                                                   std::span<const nlohmann::json* const> candidates) {
    if (candidates.empty()) {
        return Err{
            api_error_not_found(request_id, fmt::format("{} '{}' not found", row.singular, resource_ref_display(ref)))};
    }
    if (candidates.size() == 1) return candidates.front();

    std::vector<std::string> entries;
    entries.reserve(candidates.size());
    for (const nlohmann::json* candidate : candidates) {
        std::string label = "?";
        if (const auto slug = json_path_str(*candidate, "slug")) {
            label = std::string(*slug);
        } else if (const auto uid = json_path_str(*candidate, "metadata.uid")) {
            label = std::string(*uid);
        }
        if (const auto facet = json_path_str(*candidate, "metadata.facet")) label = fmt::format("{}/{}", *facet, label);
        entries.push_back(std::move(label));
    }
    return Err{
        api_error_bad_input_owned(fmt::format("'{}' matches {} {}: {}; use one of these", resource_ref_display(ref),
                                              candidates.size(), row.plural, fmt::join(entries, ", ")),
                                  request_id)};
}

}  // namespace pelox
