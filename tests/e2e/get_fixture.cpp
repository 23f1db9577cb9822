/*
 * Fills a PortalWorld with a fixed set of environments, contracts, facets, targets, builds,
 * releases, deployments, secrets, bindings, audits and revealed values, keyed by the numeric ids
 * the tests refer to. WorldE2e copies that world when it is constructed. A test may change `world`
 * and then call serve(). Every run goes through run_options, which starts from base_env rooted at
 * the test's home directory, adds the portal URL, a token, the config directory and the fixed
 * clock, and then applies the caller's overrides. count_requests reads back what the fake portal
 * received.
 */
#include "get_fixture.hpp"

#include <future>

namespace pelox::testing {

using json = nlohmann::json;

PortalWorld standard_world() {
    PortalWorld w;
    w.environment(1, "prod", "Production");
    w.environment(2, "staging", "Staging");
    w.contract(10, "db", "VM", {"prod"}, "2025-02-27T12:00:00Z");
    w.contract(11, "cluster", "K8S", {"prod", "staging"}, "2025-02-20T12:00:00Z");
    w.contract(12, "edge", "VM", {"staging"}, "2025-03-01T11:00:00Z");
    w.facet(20, "web", "DOCKER");
    w.facet(21, "api", "SVELTEKIT");
    w.facet(22, "blog", "WP");
    w.target(20, 30, "prod", "web-prod");
    w.target(20, 31, "staging", "web-staging");
    w.target(21, 32, "prod", "api-prod");
    w.build(20, 40, "1.0.0", "SUCCESS", "2025-03-01T09:00:00Z");
    w.build(20, 41, "1.0.1", "SUCCESS", "2025-03-01T10:00:00Z");
    w.build(20, 42, "1.1.0", "FAILURE", "2025-03-01T11:00:00Z");
    w.release(20, 50, "1.0.0");
    w.release(20, 51, "1.1.0");
    w.deployment(20, 60, "prod", "1.0.0", "SUCCESS");
    w.deployment(20, 61, "prod", "1.1.0", "INPROGRESS");
    w.secret(70, "db-password", "ENVIRONMENT", "prod");
    w.secret(71, "api-token", "CLIENT");
    // Unlike 70, this db-password passes an empty slug followed by 20 and "web", which is the
    // facet-scoped copy the header lists as "in web".
    w.secret(72, "db-password", "CONTRACT", "", 20, "web");
    // The subscript on the value secret() returns sets this record's format to KEY_VALUE; the
    // other secrets carry no format field.
    w.secret(73, "config", "CLIENT")["format"] = "KEY_VALUE";
    // Target 30 (web/prod) gets two bindings: 70 is current (versions 2 and 2), while 71 is stale
    // because version 3 exists but 2 is deployed.
    w.bindings[30] = json::array({
        {{"secretId", 70},
         {"secretName", "db-password"},
         {"secretScope", "ENVIRONMENT"},
         {"environmentSlug", "prod"},
         {"name", "db"},
         {"env", {{"DB_PASSWORD", "value"}}},
         {"state", "ok"},
         {"currentVersion", 2},
         {"deployedVersion", 2}},
        {{"secretId", 71},
         {"secretName", "api-token"},
         {"secretScope", "CLIENT"},
         {"name", "api-token"},
         {"mount", "/etc/token"},
         {"state", "stale"},
         {"currentVersion", 3},
         {"deployedVersion", 2}},
    });
    // Target 31 gets an empty list; target 32 gets no entry at all, which is the "bindings the
    // portal does not find" case.
    w.bindings[31] = json::array();
    // Entries run newest first by occurredAt. The last entry has neither occurredAt nor principal,
    // and only the READ entry carries deploymentId and jobId.
    w.audits[70] = json::array({
        {{"occurredAt", "2025-03-01T11:58:00Z"},
         {"action", "REVEAL"},
         {"version", 2},
         {"principal", "ann"},
         {"principalType", "USER"},
         {"sourceIp", "10.1.1.1"}},
        {{"occurredAt", "2025-03-01T00:00:00Z"},
         {"action", "READ"},
         {"version", 2},
         {"principal", "deployer"},
         {"principalType", "SERVICE"},
         {"deploymentId", 812},
         {"jobId", 9}},
        {{"occurredAt", "2025-02-28T23:59:59Z"}, {"action", "CREATE"}, {"version", 1}, {"principal", "ann"}},
        {{"action", "ROTATE"}, {"version", 2}},
    });
    // 73's revealed value is JSON object text, to match its KEY_VALUE format.
    w.revealed[70] = "s3cret";
    w.revealed[73] = R"({"user": "ann", "pass": "x"})";
    return w;
}

WorldE2e::WorldE2e() : world(standard_world()) {}

ProcessOptions WorldE2e::run_options(const std::map<std::string, std::string>& env) const {
    ProcessOptions options;
    // The fixed variables below overwrite any variable of the same name that base_env set.
    options.env = base_env(home.path());
    options.env["PELOX_SERVER"] = portal.url();
    options.env["PELOX_TOKEN"] = "nvpat_e2e";
    options.env["PELOX_CONFIG_DIR"] = config_dir.path();
    options.env["PELOX_NOW"] = kNow;
    // Overrides are applied last, so a test can replace or drop even the four fixed variables; for
    // example {"PELOX_TOKEN", ""} erases the token.
    for (const auto& [name, value] : env) {
        if (value.empty()) {
            options.env.erase(name);
        } else {
            options.env[name] = value;
        }
    }
    return options;
}

ProcessResult WorldE2e::pelox(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    return run_pelox(args, run_options(env));
}

std::vector<ProcessResult> WorldE2e::pelox_all(const std::vector<std::vector<std::string>>& runs,
                                               const std::map<std::string, std::string>& env) {
    // std::launch::async puts each run on its own thread. `args` is copied into the lambda, but
    // `env` and `this` are captured by reference; that holds because every future is joined before
    // return.
    std::vector<std::future<ProcessResult>> pending;
    for (const auto& args : runs)
        pending.push_back(std::async(std::launch::async, [&, args] { return pelox(args, env); }));
    std::vector<ProcessResult> results;
    // get() is called in run order, so results follow `runs` whatever order the runs finish in; an
    // exception thrown inside a run is rethrown here.
    for (auto& run : pending) results.push_back(run.get());
    return results;
}

void WorldE2e::write_context(const std::string& extra_lines) {
    // extra_lines is appended verbatim after the dev entry, so it must already be YAML: indented
    // keys extend dev, and "- name:" lines add further contexts.
    write_file(config_dir.file("config.yaml"),
               "apiVersion: config.nortavel.dev/v1alpha1\nkind: Config\ncurrent-context: dev\ncontexts:\n"
               "- name: dev\n  server: " +
                   portal.url() + "\n" + extra_lines);
}

std::size_t WorldE2e::count_requests(const std::string& method, const std::string& path_prefix) const {
    std::size_t count = 0;
    for (const auto& request : portal.requests()) {
        // rfind(prefix, 0) == 0 is a starts-with test; an empty prefix counts every request with
        // that method.
        if (request.method == method && request.target.rfind(path_prefix, 0) == 0) ++count;
    }
    return count;
}

}  // namespace pelox::testing
