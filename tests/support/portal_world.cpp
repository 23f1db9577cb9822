/*
 * Builds the JSON records of a fake portal through helper methods that append to PortalWorld's
 * vectors and per-facet maps and return a reference to the new record, then serves them through
 * install. install copies the whole world into one shared, read-only snapshot and registers
 * FakePortal routes. Listings of contracts, facet children and vault secrets go to handlers that
 * decode the request's query and filter the snapshot, while single records, audits, bindings and
 * reveals get canned answers fixed at install time. Edits made after install are not served until
 * install runs again. A returned reference lives in a vector, so the next helper call on the same
 * list may invalidate it.
 */
#include "portal_world.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace pelox::testing {

namespace {

using json = nlohmann::json;

// Gives the digit's value 0 to 15, or -1 for a non-hex character; -1 makes percent_decode keep the
// '%' as it stands.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound needs two characters after the '%', so a trailing "%4" or a "%zz" is copied
        // unchanged. Example: "a%2Fb" at i = 1 gives 2 * 16 + 15 = 47, which is '/', so the result
        // is "a/b". Only '%' escapes are decoded: a '+' stays a '+'.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            // Skips both hex digits; the loop's ++i then moves past the second one.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// nlohmann's at() throws when the record has no "id" key.
std::uint64_t id_of(const json& record) { return record.at("id").get<std::uint64_t>(); }

// A record without an "environments" array counts as being in no environment.
bool in_environment(const json& contract, const std::string& slug) {
    for (const json& environment : contract.value("environments", json::array())) {
        if (environment.value("slug", "") == slug) return true;
    }
    return false;
}

// Example: not_found("target") answers 404 with {"message": "target not found"}.
CannedAnswer not_found(const std::string& what) { return CannedAnswer::json({{"message", what + " not found"}}, 404); }

// Adds to any delay the answer already carries instead of replacing it.
CannedAnswer delayed(CannedAnswer answer, std::chrono::milliseconds delay) {
    answer.delay += delay;
    return answer;
}

}  // namespace

// Splits the query on '&' and each piece on its first '=', decoding both sides. A piece without
// '=' maps to an empty value, and a repeated key keeps its last value. Example:
// "type=VM&environment=prod%2Dx" gives {environment: "prod-x", type: "VM"}. An empty piece, as in
// "a=1&&b=2", adds the key "".
std::map<std::string, std::string> query_params(const RecordedRequest& request) {
    std::map<std::string, std::string> params;
    std::size_t start = 0;
    const std::string& query = request.query;
    while (start < query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const auto equals = pair.find('=');
        if (equals == std::string::npos) {
            params[percent_decode(pair)] = "";
        } else {
            params[percent_decode(pair.substr(0, equals))] = percent_decode(pair.substr(equals + 1));
        }
        // When end is query.size(), this moves start past the end and the loop stops.
        start = end + 1;
    }
    return params;
}

json& PortalWorld::environment(std::uint64_t id, const std::string& slug, const std::string& name) {
    environments.push_back({{"id", id},
                            {"slug", slug},
                            {"name", name},
                            {"myRole", "OWNER"},
                            {"memberCount", 3},
                            {"sshKeyCount", 1},
                            {"vlanName", "vlan-" + slug}});
    return environments.back();
}

// The slug turns dots into dashes and appends the id: name "db.prod" with id 7 gives "db-prod-7".
// Each environment slug becomes an object {"slug": ...}, which is the shape in_environment matches
// against.
json& PortalWorld::contract(std::uint64_t id, const std::string& name, const std::string& type,
                            std::vector<std::string> environment_slugs, const std::string& created) {
    json environments_json = json::array();
    for (const auto& slug : environment_slugs) environments_json.push_back({{"slug", slug}});
    std::string slug = name;
    std::transform(slug.begin(), slug.end(), slug.begin(), [](char c) { return c == '.' ? '-' : c; });
    contracts.push_back({{"id", id},
                         {"name", name},
                         {"slug", fmt::format("{}-{}", slug, id)},
                         {"type", type},
                         {"created", created},
                         {"serviceStatus", "Running"},
                         {"environments", environments_json},
                         {"product", {{"name", type + " small"}}}});
    json& record = contracts.back();
    // Only the types "VM" and "K8S" get a type-specific block; every other type gets none.
    if (type == "VM") record["vm"] = {{"ip", "10.0.0.5"}, {"cpu", 2}, {"memory", 4096}, {"diskSize", 40}};
    if (type == "K8S") record["cluster"] = {{"numMasters", 1}, {"numWorkers", 3}, {"k8sVersion", "1.30"}};
    return record;
}

// Facets go into the same contracts vector, so they appear in contract listings and get their own
// /user-api/contracts/{id} route. Unlike contract(), the name goes into the slug unchanged, dots
// included.
json& PortalWorld::facet(std::uint64_t id, const std::string& name, const std::string& type,
                         const std::string& created) {
    contracts.push_back({{"id", id},
                         {"name", name},
                         {"slug", fmt::format("{}-{}", name, id)},
                         {"type", type},
                         {"created", created},
                         {"serviceStatus", "Running"},
                         {"semverCounter", {{"major", 1}, {"minor", 2}, {"patch", 3}}},
                         {"defaultPlatforms", {"linux/amd64"}}});
    return contracts.back();
}

json& PortalWorld::target(std::uint64_t facet_id, std::uint64_t id, const std::string& name, const std::string& ns,
                          const std::string& cluster) {
    // Children are grouped by facet id, and the target's own id is the key that install looks up
    // in bindings.
    auto& list = targets[facet_id];
    list.push_back({{"id", id},
                    {"name", name},
                    {"slug", fmt::format("{}-{}", name, id)},
                    {"namespace", ns},
                    {"contractK8S", {{"slug", cluster}}},
                    {"valuesRepository", "https://git.example/values.git"}});
    return list.back();
}

json& PortalWorld::build(std::uint64_t facet_id, std::uint64_t id, const std::string& tag, const std::string& status,
                         const std::string& created) {
    auto& list = builds[facet_id];
    list.push_back({{"id", id},
                    {"semver", {{"tag", tag}}},
                    {"created", created},
                    {"dockerContextBranches", {{{"branchName", "main"}}}},
                    {"job", {{"status", status}, {"created", created}}}});
    return list.back();
}

json& PortalWorld::release(std::uint64_t facet_id, std::uint64_t id, const std::string& tag) {
    auto& list = releases[facet_id];
    list.push_back({{"id", id}, {"semver", {{"tag", tag}}}, {"created", "2025-03-01T11:00:00Z"}});
    return list.back();
}

json& PortalWorld::deployment(std::uint64_t facet_id, std::uint64_t id, const std::string& target_name,
                              const std::string& release_tag, const std::string& status) {
    auto& list = deployments[facet_id];
    list.push_back({{"id", id},
                    {"facetEnvironment", {{"name", target_name}}},
                    {"release", {{"semver", {{"tag", release_tag}}}}},
                    {"created", "2025-03-01T11:30:00Z"},
                    {"job", {{"status", status}, {"created", "2025-03-01T11:30:00Z"}}}});
    return list.back();
}

// The scope decides the extra fields: only "ENVIRONMENT" gets environmentSlug, and only "CONTRACT"
// gets contractId and contractName. As a result, a vault listing filtered by environment matches
// only environment-scoped secrets.
json& PortalWorld::secret(std::uint64_t id, const std::string& name, const std::string& scope,
                          const std::string& environment_slug, std::uint64_t facet_id, const std::string& facet_name) {
    json record = {{"id", id},
                   {"name", name},
                   {"scope", scope},
                   {"type", "PASSWORD"},
                   {"format", "RAW"},
                   {"revealPolicy", "REVEAL_ALLOWED"},
                   {"rotationPolicy", "NONE"},
                   {"currentVersion", 2},
                   {"createdAt", "2025-02-01T00:00:00Z"}};
    if (scope == "ENVIRONMENT") record["environmentSlug"] = environment_slug;
    if (scope == "CONTRACT") {
        record["contractId"] = facet_id;
        record["contractName"] = facet_name;
    }
    secrets.push_back(std::move(record));
    return secrets.back();
}

void PortalWorld::install(FakePortal& portal) const {
    // Every handler captures this copy, so answers outlive both this call and the caller's world,
    // and later edits to the world do not reach them.
    const auto world = std::make_shared<const PortalWorld>(*this);
    const auto delay = world->answer_delay;

    // The environment listing takes no query filter and always answers the full list.
    portal.on("GET", "/user-api/environments/", delayed(CannedAnswer::json(world->environments), delay));
    // The data never changes once installed: each filtered listing is made
    // once (long listings in benchmarks would otherwise measure this server).
    struct Listings {
        // Serialises the handler's calls, since the map below is read and written by them.
        std::mutex lock;
        // Keyed by the raw query string, so the same filters in a different order or encoding are
        // computed and stored separately.
        std::map<std::string, CannedAnswer> by_query;
    };
    const auto listings = std::make_shared<Listings>();
    portal.on("GET", "/user-api/contracts/", [world, delay, listings](const RecordedRequest& request) {
        std::lock_guard<std::mutex> guard(listings->lock);
        if (const auto found = listings->by_query.find(request.query); found != listings->by_query.end()) {
            return found->second;
        }
        const auto params = query_params(request);
        json kept = json::array();
        for (const json& contract : world->contracts) {
            // The type filter is skipped entirely when ignores_type_query is set, so every type
            // comes back.
            if (params.count("type") && !world->ignores_type_query && contract.value("type", "") != params.at("type")) {
                continue;
            }
            if (params.count("environment") && !in_environment(contract, params.at("environment"))) continue;
            kept.push_back(contract);
        }
        // Stores the answer for later calls with this query and returns a copy of it.
        return listings->by_query[request.query] = delayed(CannedAnswer::json(kept), delay);
    });
    for (const json& contract : world->contracts) {
        portal.on("GET", fmt::format("/user-api/contracts/{}", id_of(contract)),
                  delayed(CannedAnswer::json(contract), delay));
    }

    // Pairs each path word with its child map. The pointers refer into the snapshot, which the
    // handlers keep alive by capturing world.
    const std::pair<const char*, const std::map<std::uint64_t, std::vector<json>>*> children[] = {
        {"facetenvironment", &world->targets},
        {"build", &world->builds},
        {"release", &world->releases},
        {"deploy", &world->deployments},
    };
    for (const auto& [word, lists] : children) {
        portal.on("GET", fmt::format("/user-api/facets/{}", word),
                  [world, lists = lists, delay](const RecordedRequest& request) {
                      const auto params = query_params(request);
                      // A missing contractId reads as facet 0. A value that is not a number makes
                      // std::stoull throw.
                      const std::uint64_t facet_id =
                          std::stoull(params.count("contractId") ? params.at("contractId") : "0");
                      const auto found = lists->find(facet_id);
                      json items = found == lists->end() ? json::array() : json(found->second);
                      // Runs after the items are chosen and before the answer is returned, so a
                      // hook that blocks holds back only this listing's answer.
                      if (world->before_child_answer) world->before_child_answer(facet_id);
                      return delayed(CannedAnswer::json(items), delay);
                  });
    }
    for (const auto& [facet_id, list] : world->builds) {
        for (const json& build : list) {
            // A record whose id was removed through the returned reference gets no detail route.
            // Build and deployment detail answers carry no answer_delay.
            if (!build.contains("id")) continue;
            portal.on("GET", fmt::format("/user-api/facets/build/{}", id_of(build)), CannedAnswer::json(build));
        }
    }
    for (const auto& [facet_id, list] : world->deployments) {
        for (const json& deployment : list) {
            portal.on("GET", fmt::format("/user-api/facets/deploy/{}", id_of(deployment)),
                      CannedAnswer::json(deployment));
        }
    }
    for (const auto& [facet_id, list] : world->targets) {
        for (const json& target : list) {
            const std::uint64_t id = id_of(target);
            // A target without a bindings entry answers 404 "target not found"; one with an entry
            // answers that array after the delay.
            const auto found = world->bindings.find(id);
            portal.on("GET", fmt::format("/user-api/facets/facetenvironment/{}/secrets", id),
                      found == world->bindings.end() ? not_found("target")
                                                     : delayed(CannedAnswer::json(found->second), delay));
        }
    }

    // Unlike the contract listing, this listing is filtered anew on every request.
    portal.on("GET", "/user-api/vault/secrets", [world, delay](const RecordedRequest& request) {
        const auto params = query_params(request);
        json kept = json::array();
        for (const json& secret : world->secrets) {
            if (params.count("scope") && secret.value("scope", "") != params.at("scope")) continue;
            if (params.count("environment") && secret.value("environmentSlug", "") != params.at("environment")) {
                continue;
            }
            kept.push_back(secret);
        }
        return delayed(CannedAnswer::json(kept), delay);
    });
    // Every secret gets a detail route and an audit route, the audit answering an empty array when
    // none is recorded. Only a secret with a revealed value gets a POST reveal route. None of
    // these three answers carries answer_delay.
    for (const json& secret : world->secrets) {
        const std::uint64_t id = id_of(secret);
        portal.on("GET", fmt::format("/user-api/vault/secrets/{}", id), CannedAnswer::json(secret));
        const auto audit = world->audits.find(id);
        portal.on("GET", fmt::format("/user-api/vault/secrets/{}/audit", id),
                  CannedAnswer::json(audit == world->audits.end() ? json::array() : audit->second));
        const auto value = world->revealed.find(id);
        if (value != world->revealed.end()) {
            portal.on("POST", fmt::format("/user-api/vault/secrets/{}/reveal", id),
                      CannedAnswer::json({{"value", value->second}}));
        }
    }
}

}  // namespace pelox::testing
