#include "plan_facets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>

#include "adapters_lookup.hpp"
#include "json_access.hpp"
#include "json_reader.hpp"
#include "kinds_errors.hpp"
#include "portal_request.hpp"
#include "unicode_trim.hpp"
#include "url_encode.hpp"
#include "word_tables.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

// ---- Environment ----

}  // namespace

ApiResult<PlanGroup> plan_environment(const PortalClient& client, const ManifestObject& object) {
    PlanGroup group;
    group.key = manifest_object_key(object);
    const json answer = PELOX_TRY(portal_get_json(client, "/user-api/environments/"));

    std::vector<const json*> matches;
    for (const json& item : json_array_items(answer)) {
        const auto name = json_path_str(item, "name");
        const auto slug = json_path_str(item, "slug");
        if ((name && *name == object.name) || (slug && *slug == object.name)) matches.push_back(&item);
    }
    if (matches.size() > 1) {
        std::vector<std::string> slugs;
        for (const json* match : matches) {
            if (auto slug = json_path_string(*match, "slug")) slugs.push_back(*slug);
        }
        return Err{api_error_bad_input_owned(
            fmt::format("{}: the name matches {} environments ({}); names must be unique (D5)", group.key,
                        matches.size(), plan_join(slugs, ", ")),
            client.request_id())};
    }
    const auto& spec = std::get<EnvironmentSpec>(object.spec);
    if (matches.size() == 1) {
        group.portal_label = json_path_string(*matches[0], "slug");
        if (spec.vlan && json_path_string(*matches[0], "vlanName") != spec.vlan) {
            group.warnings.push_back(
                fmt::format("{}: spec.vlan is assigned by the portal; '{}' is ignored", group.key, *spec.vlan));
        }
        return group;
    }
    PlanChange change;
    change.sign = '+';
    change.detail = "create";
    change.calls.push_back(PlanCall{"/user-api/environments/", std::nullopt, json{{"name", object.name}}, "POST"});
    group.changes.push_back(std::move(change));
    return group;
}

std::vector<PlanCall> plan_version_steps(const SemverTriple& from, const SemverTriple& to,
                                         const std::string& facet_path) {
    std::vector<PlanCall> calls;
    SemverTriple current = from;
    auto step = [&](const char* component, SemverTriple next) {
        json body{{"component", component},
                  {"delta", 1},
                  {"expected", {{"major", current.major}, {"minor", current.minor}, {"patch", current.patch}}}};
        calls.push_back(PlanCall{facet_path + "/semver-counter",
                                 fmt::format("{{component: {}, expected: {}.{}.{}}}", component, current.major,
                                             current.minor, current.patch),
                                 std::move(body), "POST"});
        current = next;
    };
    while (current.major < to.major) step("major", {current.major + 1, 0, 0});
    while (current.major == to.major && current.minor < to.minor) step("minor", {current.major, current.minor + 1, 0});
    while (current.major == to.major && current.minor == to.minor && current.patch < to.patch) {
        step("patch", {current.major, current.minor, current.patch + 1});
    }
    return calls;
}

std::uint64_t plan_version_step_count(const SemverTriple& from, const SemverTriple& to) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    const auto saturating_add = [](std::uint64_t a, std::uint64_t b) { return a > kMost - b ? kMost : a + b; };
    // The same walk as plan_version_steps: majors first, then minors from
    // the minor left after them, then patches.
    if (from.major < to.major) return saturating_add(saturating_add(to.major - from.major, to.minor), to.patch);
    if (from.major > to.major) return 0;
    if (from.minor < to.minor) return saturating_add(to.minor - from.minor, to.patch);
    if (from.minor > to.minor) return 0;
    return from.patch < to.patch ? to.patch - from.patch : 0;
}

namespace {

// ---- Facet ----

struct FacetContext {
    const PortalClient& client;
    const ManifestObject& object;
    const FacetSpec& spec;
    std::string key;
};

ApiError bad_input(const FacetContext& c, std::string message) {
    return api_error_bad_input_owned(std::move(message), c.client.request_id());
}

// The counter of a facet the portal has just created.
constexpr SemverTriple kNewFacetVersion{0, 0, 1};

// Each counter step is one call, so a version far ahead is refused before
// any step is planned.
ApiResult<void> check_version_steps(const FacetContext& c, const SemverTriple& from, const SemverTriple& to) {
    if (plan_version_step_count(from, to) <= kMostVersionSteps) return {};
    return Err{bad_input(c, fmt::format("{}: spec.version {} is too far ahead of the portal's {}.{}.{}; move the "
                                        "counter in the portal",
                                        c.key, *c.spec.version, from.major, from.minor, from.patch))};
}

std::string repo_path_or_dot(const std::optional<GitSpec>& source) {
    if (source && source->path && !trim_unicode(*source->path).empty()) return *source->path;
    return ".";
}

bool has_git(const std::optional<GitSpec>& source) {
    return source && source->git && !trim_unicode(*source->git).empty();
}

json exports_to_body(const std::vector<ArtifactExport>& exports) {
    json out = json::array();
    for (const ArtifactExport& e : exports) {
        out.push_back(
            {{"name", e.name}, {"stage", e.stage}, {"path", e.path}, {"kind", e.kind ? json(*e.kind) : json(nullptr)}});
    }
    return out;
}

std::string upper_ascii(std::string text) {
    for (char& ch : text) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return text;
}

void add_platforms_and_chart(const FacetSpec& spec, json& body) {
    if (spec.default_platforms) body["defaultPlatforms"] = *spec.default_platforms;
    if (spec.helm_chart && !spec.helm_chart->preset) {
        body["helmChartContext"] = {{"chartRepository",
                                     {{"repositoryUrl", spec.helm_chart->git.value_or("")},
                                      {"repositoryPath", spec.helm_chart->path.value_or("")}}}};
    }
}

ApiResult<json> order_body(const FacetContext& c) {
    const FacetSpec& spec = c.spec;
    auto fail = [&](const std::string& text) { return Err{bad_input(c, fmt::format("{}: {}", c.key, text))}; };
    json body;
    if (spec.type == "Docker") {
        if (!spec.images || spec.images->empty())
            return fail("spec.images: a new Docker facet needs at least one image");
        json list = json::array();
        for (const ImageSpec& image : *spec.images) {
            if (!has_git(image.source)) {
                return fail(fmt::format("spec.images[{}].source.git is required to create the facet", image.name));
            }
            list.push_back(
                {{"imageName", image.name},
                 {"dockerfilePath", image.dockerfile.value_or("")},
                 {"buildContextRef",
                  {{"repositoryUrl", *image.source->git}, {"repositoryPath", repo_path_or_dot(image.source)}}},
                 {"artifactExports", exports_to_body(image.artifact_exports.value_or(std::vector<ArtifactExport>{}))}});
        }
        body = {{"type", "DOCKER"}, {"dockerList", std::move(list)}, {"name", c.object.name}};
        add_platforms_and_chart(spec, body);
    } else if (spec.type == "SvelteKit") {
        if (!spec.apps || spec.apps->empty()) return fail("spec.apps: a new SvelteKit facet needs at least one app");
        std::size_t exposed = 0;
        for (std::size_t i = 0; i < spec.apps->size(); ++i) {
            if ((*spec.apps)[i].exposed.value_or(false)) {
                exposed = i;
                break;
            }
        }
        json list = json::array();
        for (std::size_t i = 0; i < spec.apps->size(); ++i) {
            const AppSpec& app = (*spec.apps)[i];
            if (!has_git(app.source)) {
                return fail(fmt::format("spec.apps[{}].source.git is required to create the facet", app.name));
            }
            json item{
                {"appName", app.name},
                {"sourceRef", {{"repositoryUrl", *app.source->git}, {"repositoryPath", repo_path_or_dot(app.source)}}},
                {"exposed", i == exposed},
                {"spaFallback", app.spa_fallback.value_or(false)}};
            if (app.adapter) item["adapter"] = upper_ascii(*app.adapter);
            list.push_back(std::move(item));
        }
        body = {{"type", "SVELTEKIT"}, {"appList", std::move(list)}, {"name", c.object.name}};
        add_platforms_and_chart(spec, body);
    } else if (spec.type == "WordPress") {
        if (!spec.wordpress) return fail("spec.wordpress.subdomain is required");
        body = {{"type", "WP"},
                {"name", c.object.name},
                {"serviceStatus", "Creating"},
                {"wp", {{"ispSubdomain", std::string(trim_unicode(spec.wordpress->subdomain))}}}};
    } else {
        return fail(fmt::format("{} facets are created in the portal for now", spec.type));
    }
    return body;
}

std::optional<Price> quoted_price(const json& quote) {
    const json* amount = json_path(quote, "price.recurring.amount");
    const json* currency = json_path(quote, "price.currency");
    const json* period = json_path(quote, "price.recurring.period");
    if (!amount || !currency || !period || !amount->is_string() || !currency->is_string() || !period->is_string()) {
        return std::nullopt;
    }
    return Price{amount->get<std::string>(), currency->get<std::string>(), period->get<std::string>()};
}

ApiResult<PlanGroup> plan_order(const FacetContext& c) {
    PlanGroup group;
    group.key = c.key;
    json body = PELOX_TRY(order_body(c));

    auto answer = portal_request(c.client, "POST", "/user-api/contracts/quote", &body);
    if (!answer.ok()) {
        const auto status = answer.error().status;
        if (status && (*status == 404 || *status == 405)) {
            return Err{api_error_new(ApiErrorKind::NotFound,
                                     fmt::format("{} does not exist, and this portal does not take orders from "
                                                 "pelox yet; create the facet in the portal",
                                                 c.key),
                                     c.client.request_id())};
        }
        return Err{std::move(answer).error()};
    }
    auto decoded = parse_json_document(answer.value());
    const json quote = decoded.ok() ? std::move(decoded).value() : json(nullptr);
    const json& allowed = json_index(quote, "allowed");
    if (!(allowed.is_boolean() && allowed.get<bool>())) {
        const auto reason = json_path_string(quote, "reason");
        return Err{bad_input(c, fmt::format("{}: the portal would not create it: {}", c.key,
                                            reason ? *reason : std::string("it gave no reason")))};
    }
    const auto quote_id = json_path_string(quote, "quoteId");
    if (!quote_id) return Err{api_error_other("the quote has no id", c.client.request_id())};
    const std::string price_text = json_path_string(quote, "price.text").value_or("price not given");
    const std::string product = json_path_string(quote, "product.name").value_or(c.spec.type);

    PlanOrder order{fmt::format("{} facet {}", c.spec.type, c.object.name), *quote_id,
                    fmt::format("pelox:{}", *quote_id), price_text, quoted_price(quote)};

    PlanChange change;
    change.sign = '+';
    change.detail = fmt::format("order {} ({}, {}): billable", order.label, product, price_text);
    change.calls.push_back(
        PlanCall{"/user-api/contracts", fmt::format("{{order with quote {}}}", *quote_id), std::move(body), "POST"});
    if (c.spec.version) {
        const auto wanted = parse_semver_triple(*c.spec.version);
        if (!wanted) return Err{bad_input(c, fmt::format("{}: invalid spec.version '{}'", c.key, *c.spec.version))};
        PELOX_TRY_VOID(check_version_steps(c, kNewFacetVersion, *wanted));
        for (PlanCall& call : plan_version_steps(kNewFacetVersion, *wanted, "/user-api/contracts/{created}")) {
            change.calls.push_back(std::move(call));
        }
    }
    group.changes.push_back(std::move(change));
    group.order = std::move(order);
    return group;
}

// ---- existing Docker facet ----

std::vector<std::string> normalised_platforms(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const std::string& entry : list) {
        const std::string_view trimmed = trim_unicode(entry);
        if (!trimmed.empty()) out.emplace_back(trimmed);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

using ExportRecord = std::array<std::string, 4>;

std::vector<ExportRecord> export_records_of_json(const json& exports) {
    std::vector<ExportRecord> out;
    for (const json& item : json_array_items(exports)) {
        out.push_back({json_path_string_or_empty(item, "name"), json_path_string_or_empty(item, "stage"),
                       json_path_string_or_empty(item, "path"), json_path_string_or_empty(item, "kind")});
    }
    std::sort(out.begin(), out.end());
    return out;
}

void plan_images(const FacetContext& c, const json& facet, const std::string& facet_path, PlanGroup& group,
                 ApiResult<void>& status) {
    const json& docker_list = json_index(facet, "dockerList");
    for (const ImageSpec& image : *c.spec.images) {
        const std::string label = fmt::format("spec.images[{}]", image.name);
        const json* portal = nullptr;
        for (const json& item : json_array_items(docker_list)) {
            const auto name = json_path_str(item, "imageName");
            if (name && *name == image.name) {
                portal = &item;
                break;
            }
        }
        const json empty = json::object();
        const json& old = portal ? *portal : empty;
        const auto old_git = json_path_string(old, "buildContextRef.repositoryUrl");
        const auto old_path = json_path_string(old, "buildContextRef.repositoryPath");
        const auto old_dockerfile = json_path_string(old, "dockerfilePath");

        std::optional<std::string> git = image.source ? image.source->git : std::nullopt;
        if (!git) git = old_git;
        std::string path = image.source && image.source->path ? *image.source->path : old_path.value_or(".");
        std::string dockerfile = image.dockerfile ? *image.dockerfile : old_dockerfile.value_or("Dockerfile");
        json exports =
            image.artifact_exports
                ? exports_to_body(*image.artifact_exports)
                : (json_index(old, "artifactExports").is_array() ? json_index(old, "artifactExports") : json::array());
        if (!git) {
            status = Err{bad_input(c, fmt::format("{}: source.git is required for a new image", label))};
            return;
        }
        json context{{"repositoryUrl", *git}, {"repositoryPath", path}};
        if (portal) {
            if (const json* id = json_path(old, "buildContextRef.id")) context["id"] = *id;
        }
        json body{{"imageName", image.name},
                  {"dockerfilePath", dockerfile},
                  {"buildContextRef", std::move(context)},
                  {"artifactExports", exports}};

        if (portal) {
            std::vector<std::string> diffs;
            if (old_git != git) diffs.push_back("source.git " + plan_arrow(plan_or_none(old_git), *git));
            if (old_path != path) diffs.push_back("source.path " + plan_arrow(plan_or_none(old_path), path));
            if (old_dockerfile != dockerfile) {
                diffs.push_back("dockerfile " + plan_arrow(plan_or_none(old_dockerfile), dockerfile));
            }
            if (image.artifact_exports &&
                export_records_of_json(exports) != export_records_of_json(json_index(old, "artifactExports"))) {
                diffs.push_back("artifactExports");
            }
            if (!diffs.empty()) {
                PlanChange change{label, plan_join(diffs, ", "), {}, '~'};
                change.calls.push_back(
                    PlanCall{fmt::format("{}/docker-images/{}", facet_path, percent_encode_path_segment(image.name)),
                             std::nullopt, std::move(body), "PUT"});
                group.changes.push_back(std::move(change));
            }
        } else {
            PlanChange change{label, fmt::format("{} {} {}", *git, path, dockerfile), {}, '+'};
            change.calls.push_back(PlanCall{facet_path + "/docker-images", std::nullopt, std::move(body), "POST"});
            group.changes.push_back(std::move(change));
        }
    }
    for (const json& item : json_array_items(docker_list)) {
        const auto name = json_path_string(item, "imageName");
        const bool named = name && std::any_of(c.spec.images->begin(), c.spec.images->end(),
                                               [&](const ImageSpec& image) { return image.name == *name; });
        if (!named) {
            group.warnings.push_back(
                fmt::format("{}: spec.images[{}] exists in the portal but not in the manifest; apply never deletes",
                            c.key, name.value_or("?")));
        }
    }
}

ApiResult<void> plan_helm_chart(const FacetContext& c, const json& facet, const std::string& facet_path,
                                PlanGroup& group) {
    const json* current = json_path(facet, "helmChartContext.chartRepository");
    std::optional<std::string> old_url;
    std::optional<std::string> old_path;
    const json* old_id = nullptr;
    if (current && current->is_object()) {
        const auto url = json_path_string(*current, "repositoryUrl");
        if (url && !url->empty()) {
            old_url = url;
            old_path = json_path_string(*current, "repositoryPath");
            const json& id = json_index(*current, "id");
            if (!id.is_null()) old_id = &id;
        }
    }
    const GitSpec& chart = *c.spec.helm_chart;
    // A preset is chosen when the facet is ordered; an existing facet keeps its chart.
    if (chart.preset && !chart.git) return {};
    const std::optional<std::string> git = chart.git ? chart.git : old_url;
    if (!git) return Err{bad_input(c, fmt::format("{}: spec.helmChart.git is required", c.key))};
    const std::optional<std::string> path = chart.path ? chart.path : old_path;
    if (git == old_url && path == old_path) return {};

    json repository{{"repositoryUrl", *git}, {"repositoryPath", path.value_or("")}};
    if (old_id) repository["id"] = *old_id;
    PlanChange change{"spec.helmChart",
                      plan_arrow(fmt::format("{} {}", plan_or_none(old_url), plan_or_none(old_path)),
                                 fmt::format("{} {}", *git, plan_or_none(path))),
                      {},
                      old_url ? '~' : '+'};
    change.calls.push_back(PlanCall{facet_path + "/facet-helm-chart", std::nullopt,
                                    json{{"chartRepository", std::move(repository)}}, "PUT"});
    group.changes.push_back(std::move(change));
    return {};
}

std::uint64_t counter_member(const json& facet, const char* member) {
    const json& counter = json_index(facet, "semverCounter");
    const json& value = json_index(counter, member);
    return value.is_number_unsigned() ? value.get<std::uint64_t>() : 0;
}

ApiResult<void> plan_version(const FacetContext& c, const json& facet, const std::string& facet_path,
                             PlanGroup& group) {
    const auto wanted = parse_semver_triple(*c.spec.version);
    if (!wanted) return Err{bad_input(c, fmt::format("{}: invalid spec.version '{}'", c.key, *c.spec.version))};
    const SemverTriple current{counter_member(facet, "major"), counter_member(facet, "minor"),
                               counter_member(facet, "patch")};
    const auto as_tuple = [](const SemverTriple& v) { return std::tie(v.major, v.minor, v.patch); };
    if (as_tuple(*wanted) < as_tuple(current)) {
        group.warnings.push_back(
            fmt::format("{}: spec.version {} is behind the portal's {}.{}.{}; apply only moves it forward", c.key,
                        *c.spec.version, current.major, current.minor, current.patch));
    } else if (as_tuple(current) < as_tuple(*wanted)) {
        PELOX_TRY_VOID(check_version_steps(c, current, *wanted));
        PlanChange change{
            "spec.version",
            plan_arrow(fmt::format("{}.{}.{}", current.major, current.minor, current.patch), *c.spec.version),
            plan_version_steps(current, *wanted, facet_path), '~'};
        group.changes.push_back(std::move(change));
    }
    return {};
}

ApiResult<PlanGroup> plan_docker_facet(const FacetContext& c, const json& facet) {
    PlanGroup group;
    group.key = c.key;
    const auto id = json_object_id(facet);
    if (!id) return Err{api_error_other("the facet has no id", c.client.request_id())};
    const std::string facet_path = fmt::format("/user-api/contracts/{}", *id);
    group.portal_label = json_path_string(facet, "slug");

    if (c.spec.default_platforms) {
        const std::vector<std::string> portal = json_string_items(json_path(facet, "defaultPlatforms"));
        if (normalised_platforms(portal) != normalised_platforms(*c.spec.default_platforms)) {
            PlanChange change{"spec.defaultPlatforms",
                              plan_arrow(plan_list_text(portal), plan_list_text(*c.spec.default_platforms)),
                              {},
                              '~'};
            change.calls.push_back(PlanCall{facet_path + "/facet-default-platforms", std::nullopt,
                                            json{{"defaultPlatforms", *c.spec.default_platforms}}, "PUT"});
            group.changes.push_back(std::move(change));
        }
    }
    if (c.spec.images) {
        ApiResult<void> status;
        plan_images(c, facet, facet_path, group, status);
        PELOX_TRY_VOID(std::move(status));
    }
    if (c.spec.helm_chart) PELOX_TRY_VOID(plan_helm_chart(c, facet, facet_path, group));
    if (c.spec.version) PELOX_TRY_VOID(plan_version(c, facet, facet_path, group));
    return group;
}

}  // namespace

ApiResult<PlanGroup> plan_facet(const PortalClient& client, const ManifestObject& object) {
    const FacetContext c{client, object, std::get<FacetSpec>(object.spec), manifest_object_key(object)};
    // By its exact name only: a name that reads as an id must never pick
    // another contract, and only "no facet of that name" orders one.
    auto found = PELOX_TRY(adapters_find_facet_named(client, object.name));
    if (!found) return plan_order(c);
    const json& facet = *found;
    const auto type = json_path_string(facet, "type");
    if (!type || facet_type_kind_word(*type) != c.spec.type) {
        return Err{bad_input(
            c, fmt::format("{} is a {} facet in the portal, not {}", c.key, type.value_or("?"), c.spec.type))};
    }
    if (c.spec.type == "WordPress") {
        PlanGroup group;
        group.key = c.key;
        group.portal_label = json_path_string(facet, "slug");
        if (c.spec.wordpress) {
            const std::string wanted(trim_unicode(c.spec.wordpress->subdomain));
            const auto current = json_path_string(facet, "wp.ispSubdomain");
            if (current != wanted) {
                return Err{
                    api_error_new(ApiErrorKind::Conflict,
                                  fmt::format("{}: the site is {}; a WordPress facet's subdomain cannot be changed",
                                              c.key, current.value_or("?")),
                                  client.request_id())};
            }
        }
        return group;
    }
    if (c.spec.type == "SvelteKit") {
        PlanGroup group;
        group.key = c.key;
        group.portal_label = json_path_string(facet, "slug");
        group.warnings.push_back(fmt::format(
            "{}: apply creates SvelteKit facets but does not change existing ones yet; change it in the portal",
            c.key));
        return group;
    }
    return plan_docker_facet(c, facet);
}

}  // namespace pelox
