// Portal data for end-to-end tests and benchmarks: environments, contracts
// and facets, the targets, builds, releases and deployments of facets, Key
// Vault secrets with their audit logs and revealed values, and the secret
// bindings of targets, built with small helpers and served by a FakePortal
// on the portal's paths (with its query filters: a contract listing asked
// for one "type" answers with contracts of that type only).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_portal.hpp"

namespace pelox::testing {

struct PortalWorld {
    using json = nlohmann::json;

    std::vector<json> environments;
    std::vector<json> contracts;  // infrastructure contracts and facets alike
    // Children of facets by the facet's id.
    std::map<std::uint64_t, std::vector<json>> targets, builds, releases, deployments;
    std::vector<json> secrets;
    std::map<std::uint64_t, json> bindings;         // target id -> array; absent: 404
    std::map<std::uint64_t, json> audits;           // secret id -> array
    std::map<std::uint64_t, std::string> revealed;  // secret id -> value
    // Called before each answer of a facet-children listing, with the
    // facet's id; it may hold the answer back.
    std::function<void(std::uint64_t facet_id)> before_child_answer;
    // A fixed wait before every answer (benchmarks).
    std::chrono::milliseconds answer_delay{0};
    // Contract listings answer a "type" query with records of every type, as
    // a portal that ignored the filter would; by default only that type.
    bool ignores_type_query = false;

    json& environment(std::uint64_t id, const std::string& slug, const std::string& name);
    // An infrastructure contract ("VM", "K8S", ...) in the given environments.
    json& contract(std::uint64_t id, const std::string& name, const std::string& type,
                   std::vector<std::string> environment_slugs, const std::string& created = "2025-02-27T12:00:00Z");
    // A facet ("DOCKER", "WP", "SVELTEKIT"); its slug is "{name}-{id}".
    json& facet(std::uint64_t id, const std::string& name, const std::string& type,
                const std::string& created = "2025-02-28T12:00:00Z");
    json& target(std::uint64_t facet_id, std::uint64_t id, const std::string& name, const std::string& ns,
                 const std::string& cluster = "k8s-main");
    // status: the portal's job word ("SUCCESS", "FAILURE", "INPROGRESS", ...).
    json& build(std::uint64_t facet_id, std::uint64_t id, const std::string& tag, const std::string& status,
                const std::string& created = "2025-03-01T10:00:00Z");
    json& release(std::uint64_t facet_id, std::uint64_t id, const std::string& tag);
    json& deployment(std::uint64_t facet_id, std::uint64_t id, const std::string& target_name,
                     const std::string& release_tag, const std::string& status);
    // scope: "CLIENT", "ENVIRONMENT" (with the slug) or "CONTRACT" (with the
    // facet's id and name).
    json& secret(std::uint64_t id, const std::string& name, const std::string& scope,
                 const std::string& environment_slug = {}, std::uint64_t facet_id = 0,
                 const std::string& facet_name = {});

    // Serves the data on the portal's paths; replaces earlier routes.
    void install(FakePortal& portal) const;
};

// The decoded query parameters of a request.
std::map<std::string, std::string> query_params(const RecordedRequest& request);

}  // namespace pelox::testing
