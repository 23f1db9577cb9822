#include "actions.hpp"

#include <fmt/format.h>

#include <string_view>

#include "adapters_list.hpp"
#include "adapters_lookup.hpp"
#include "convert_jobs.hpp"
#include "convert_products.hpp"
#include "json_access.hpp"
#include "json_reader.hpp"
#include "kinds_errors.hpp"
#include "kinds_table.hpp"
#include "portal_request.hpp"
#include "resource_ref.hpp"
#include "unicode_trim.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

// Where a facet type keeps its build sources, and how the build body names
// the branch of each.
struct SourceLayout {
    const char* list;           // member of the facet record
    const char* item_name;      // member of each item
    const char* source_ref;     // member of each item holding the git reference
    const char* body_branches;  // member of the build body
};

constexpr SourceLayout kDockerLayout{"dockerList", "imageName", "buildContextRef", "dockerContextBranches"};
constexpr SourceLayout kSvelteKitLayout{"appList", "appName", "sourceRef", "appBranches"};

const KindRow& row_named(const char* word) {
    // The kinds table always holds these rows.
    return *find_kind_row(word);
}

json contract_object(const FacetIdent& facet) { return json{{"id", facet.id}, {"type", facet.type}}; }

// The facet's record and its identity.
struct ResolvedFacet {
    json record;
    FacetIdent ident;
    // The facet as shown in texts: the portal's name, or the text the user
    // typed when the portal gives the facet no name.
    std::string display_name;
    std::string typed;
};

ApiResult<ResolvedFacet> resolve_facet(const PortalClient& client, const std::string& facet) {
    json record = PELOX_TRY(adapters_resolve_facet(client, facet));
    FacetIdent ident = PELOX_TRY(facet_ident_from_json(client.request_id(), record));
    std::string display = ident.name.empty() ? facet : ident.name;
    return ResolvedFacet{std::move(record), std::move(ident), std::move(display), facet};
}

ApiResult<ResourceRef> parse_ref(const PortalClient& client, std::string_view text) {
    auto parsed = parse_resource_ref(text);
    if (!parsed.ok()) return Err{api_error_bad_input_owned(std::move(parsed).error(), client.request_id())};
    return std::move(parsed).value();
}

// The facet a reference names ("{facet}/{name}" or "{facet}@{version}").
std::optional<std::string> ref_facet(const ResourceRef& ref) {
    if (ref.parent) return ref.parent;
    if (ref.version) return ref.name;
    return std::nullopt;
}

// A reference that names a facet must name the command's own one (by the
// text typed for it, its name, slug or id); nothing is looked up again.
ApiResult<void> check_ref_facet(const PortalClient& client, const ResolvedFacet& facet, const char* what,
                                std::string_view typed, const ResourceRef& ref) {
    const auto named = ref_facet(ref);
    if (!named) return {};
    const std::optional<std::string_view> as_named(*named);
    if (*named == facet.typed || *named == facet.ident.name || json_path_str(facet.record, "slug") == as_named ||
        *named == std::to_string(facet.ident.id)) {
        return {};
    }
    return Err{api_error_bad_input_owned(
        fmt::format("{} reference '{}' names facet {}, not {}", what, typed, *named, facet.display_name),
        client.request_id())};
}

ApiResult<SourceLayout> build_layout(const PortalClient& client, const std::string& type) {
    if (type == "DOCKER") return kDockerLayout;
    if (type == "SVELTEKIT") return kSvelteKitLayout;
    if (type == "WP") {
        return Err{api_error_bad_input(
            "WordPress builds are started from the portal; the CLI builds Docker and SvelteKit facets",
            client.request_id())};
    }
    return Err{api_error_bad_input_owned(fmt::format("facets of type {} cannot be built", type), client.request_id())};
}

// The branch of each item in list order, or the first missing branch.
ApiResult<json> branch_entries(const PortalClient& client, const SourceLayout& layout, std::span<const json> items,
                               const std::vector<ImageSelection>& selections,
                               const std::optional<std::string>& default_branch) {
    json entries = json::array();
    for (const json& item : items) {
        const std::string name(json_path_str(item, layout.item_name).value_or(""));
        std::optional<std::string> branch;
        for (const ImageSelection& selection : selections) {
            if (selection.name == name) {
                branch = selection.branch;
                break;
            }
        }
        if (!branch) branch = default_branch;
        if (!branch) {
            return Err{
                api_error_bad_input_owned(fmt::format("no branch for '{}': pass --branch", name), client.request_id())};
        }
        const std::string ref_path = fmt::format("{}.id", layout.source_ref);
        const std::string ref_id(json_path_str(item, ref_path).value_or(""));
        entries.push_back(json{{"gitRepositoryRefId", ref_id}, {"branchName", *branch}});
    }
    return entries;
}

// The version object of a build record: "semver", else "semVer".
const json* build_version_object(const json& record) {
    for (const char* key : {"semver", "semVer"}) {
        const json* value = json_get(record, key);
        if (value != nullptr && value->is_object()) return value;
    }
    return nullptr;
}

json semver_copy(const json& version) {
    json copy = json::object();
    for (const char* key : {"major", "minor", "patch", "prerelease", "buildNumber", "tag"}) {
        const json* value = json_get(version, key);
        copy[key] = value != nullptr ? *value : json(nullptr);
    }
    return copy;
}

// The tag that the target last ran successfully: the release of the
// succeeded deployment to it with the greatest id.
ApiResult<std::string> current_release_tag(const PortalClient& client, const ResolvedFacet& facet,
                                           const json& target_object, const std::string& target) {
    const auto deployments = PELOX_TRY(adapters_list_children_of(client, row_named("deployments"), facet.record));
    const std::string target_name(json_path_str(target_object, "metadata.name").value_or(target));
    const json* newest = nullptr;
    std::optional<std::uint64_t> newest_id;
    for (const json& deployment : deployments) {
        if (!job_matches_succeeded_target(target_name, deployment)) continue;
        const auto id = json_metadata_id(deployment);
        // Without an id a deployment counts as lowest; of equal ids the later wins.
        const bool later_wins = newest == nullptr || (id && (!newest_id || *id >= *newest_id)) || (!id && !newest_id);
        if (later_wins) {
            newest = &deployment;
            newest_id = id;
        }
    }
    const auto tag = newest != nullptr ? json_path_str(*newest, "spec.release") : std::nullopt;
    if (!tag) {
        return Err{api_error_not_found(
            client.request_id(),
            fmt::format("{}/{} has no succeeded deployment, so it has no current release; give --release <tag>",
                        facet.display_name, target))};
    }
    return std::string(*tag);
}

json copy_or_null(const json& value, std::string_view path) {
    const json* found = json_path(value, path);
    return found != nullptr ? *found : json(nullptr);
}

}  // namespace

ApiResult<json> actions_post_created(const PortalClient& client, const std::string& path, const json& body) {
    const std::string answer = PELOX_TRY(portal_request(client, "POST", path, &body));
    auto parsed = parse_json_document(answer);
    if (!parsed.ok()) {
        return Err{
            api_error_other(fmt::format("POST {} answered without the created record; the portal may predate M1", path),
                            client.request_id())};
    }
    return std::move(parsed).value();
}

ApiResult<json> actions_start_build(const PortalClient& client, const std::string& facet,
                                    const std::vector<ImageSelection>& selections,
                                    const std::optional<std::string>& default_branch,
                                    const std::vector<std::string>& platforms) {
    const ResolvedFacet resolved = PELOX_TRY(resolve_facet(client, facet));
    const FacetIdent& ident = resolved.ident;
    const SourceLayout layout = PELOX_TRY(build_layout(client, ident.type));

    const std::span<const json> items = json_array_items(json_index(resolved.record, layout.list));
    if (items.empty()) {
        return Err{api_error_bad_input_owned(
            fmt::format("facet {} has nothing to build: add an image or app first", ident.name), client.request_id())};
    }
    for (const ImageSelection& selection : selections) {
        bool known = false;
        std::vector<std::string> names;
        for (const json& item : items) {
            const auto name = json_path_str(item, layout.item_name);
            if (!name) continue;
            names.emplace_back(*name);
            known = known || *name == selection.name;
        }
        if (!known) {
            return Err{api_error_bad_input_owned(fmt::format("facet {} has no image '{}' (it has {})", ident.name,
                                                             selection.name, fmt::join(names, ", ")),
                                                 client.request_id())};
        }
    }
    json entries = PELOX_TRY(branch_entries(client, layout, items, selections, default_branch));

    json body = json::object();
    body["type"] = ident.type;
    body["contract"] = contract_object(ident);
    body["platforms"] = strings_to_json_array(platforms);
    body[layout.body_branches] = std::move(entries);
    const json created = PELOX_TRY(actions_post_created(client, kBuildPath, body));
    return convert_build(created, ident.name, source_ref_ids(resolved.record));
}

ApiResult<CreatedRelease> actions_create_release(const PortalClient& client, const std::string& facet,
                                                 const std::string& build_ref) {
    const ResolvedFacet resolved = PELOX_TRY(resolve_facet(client, facet));
    const FacetIdent& ident = resolved.ident;

    std::string_view text = build_ref;
    if (text.starts_with("build/")) text.remove_prefix(6);
    const ResourceRef ref = PELOX_TRY(parse_ref(client, text));
    PELOX_TRY_VOID(check_ref_facet(client, resolved, "build", build_ref, ref));
    const json build = PELOX_TRY(adapters_resolve_child_of(client, row_named("builds"), ref, resolved.record));

    const auto build_id = json_metadata_id(build);
    if (!build_id) return Err{api_error_bad_input("the build has no id", client.request_id())};
    const std::string phase(json_path_str(build, "status.phase").value_or("Pending"));
    if (phase != "Succeeded") {
        return Err{api_error_bad_input_owned(
            fmt::format("build {} is {}, not Succeeded: only a succeeded build can be released", *build_id, phase),
            client.request_id())};
    }

    const json record = PELOX_TRY(portal_get_json(client, fmt::format("{}{}", kBuildPath, *build_id)));
    const json* version = build_version_object(record);
    if (version == nullptr) {
        return Err{api_error_bad_input_owned(fmt::format("build {} has no version", *build_id), client.request_id())};
    }
    const std::string tag(json_path_str(*version, "tag").value_or(""));

    const auto releases = PELOX_TRY(adapters_list_children_of(client, row_named("releases"), resolved.record));
    for (const json& release : releases) {
        if (json_path_str(release, "spec.tag") == std::optional<std::string_view>(tag)) {
            return CreatedRelease{release, false};
        }
    }

    json body = json::object();
    body["contract"] = contract_object(ident);
    body["semver"] = semver_copy(*version);
    const json created = PELOX_TRY(actions_post_created(client, kReleasePath, body));
    return CreatedRelease{convert_release(created, ident.name), true};
}

ApiResult<json> actions_create_deployment(const PortalClient& client, const std::string& facet,
                                          const std::string& target, const std::string& release) {
    const ResolvedFacet resolved = PELOX_TRY(resolve_facet(client, facet));
    const FacetIdent& ident = resolved.ident;

    ResourceRef target_ref = PELOX_TRY(parse_ref(client, target));
    if (target_ref.version) {
        return Err{api_error_bad_input_owned(fmt::format("targets are named <facet>/<name>, not '{}'", target),
                                             client.request_id())};
    }
    PELOX_TRY_VOID(check_ref_facet(client, resolved, "target", target, target_ref));
    target_ref.parent = resolved.display_name;  // for messages only
    const json target_object =
        PELOX_TRY(adapters_resolve_child_of(client, row_named("targets"), target_ref, resolved.record));
    const auto slug = json_path_str(target_object, "metadata.uid");
    if (!slug || slug->empty()) {
        const std::string name(json_path_str(target_object, "metadata.name").value_or(target));
        return Err{api_error_bad_input_owned(
            fmt::format("target '{}' has no slug, which its deploys use as the Helm release name, so the deploy "
                        "would fail; a portal update gives it one, or recreate the target in the portal",
                        name),
            client.request_id())};
    }

    // A release is a tag of this facet, "latest", "current", or
    // "{facet}@{tag}" naming this facet.
    const ResourceRef typed_release = PELOX_TRY(parse_ref(client, release));
    ResourceRef release_ref{resolved.display_name, std::nullopt, typed_release.version};
    if (typed_release.version) {
        PELOX_TRY_VOID(check_ref_facet(client, resolved, "release", release, typed_release));
    } else {
        release_ref.version = std::string(trim_unicode(release));
    }
    if (*release_ref.version == "current") {
        release_ref.version = PELOX_TRY(current_release_tag(client, resolved, target_object, target));
    }
    const json release_object =
        PELOX_TRY(adapters_resolve_child_of(client, row_named("releases"), release_ref, resolved.record));

    const json contract = contract_object(ident);
    json body = json::object();
    body["type"] = "GENERIC";
    body["release"] = json{{"id", copy_or_null(release_object, "metadata.id")}, {"contract", contract}};
    body["facetEnvironment"] = json{{"id", copy_or_null(target_object, "metadata.id")}, {"contract", contract}};
    const json created = PELOX_TRY(actions_post_created(client, kDeployPath, body));
    return convert_deployment(created, ident.name);
}

ApiResult<json> actions_fetch_job(const PortalClient& client, JobKind kind, std::uint64_t id,
                                  const std::optional<std::string>& facet_name,
                                  const std::map<std::string, std::string>& source_refs) {
    const char* word = kind == JobKind::Build ? "build" : "deploy";
    const json record = PELOX_TRY(portal_get_json(client, fmt::format("/user-api/facets/{}/{}", word, id)));
    if (kind == JobKind::Build) return convert_build(record, facet_name, source_refs);
    return convert_deployment(record, facet_name);
}

}  // namespace pelox
