// The shared setup of the get, describe and audit end-to-end tests: a fake
// portal serving a small world, and the program run against it with a fixed
// clock and a configuration directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_portal.hpp"
#include "portal_world.hpp"
#include "process.hpp"

namespace pelox::testing {

// PELOX_NOW of every run.
inline constexpr const char* kNow = "2025-03-01T12:00:00Z";

// Environments prod (1) and staging (2); contracts db (VM, prod), cluster
// (K8S, prod and staging), edge (VM, staging); facets web (DOCKER, 20),
// api (SVELTEKIT, 21), blog (WP, 22); targets web/prod (30), web/staging
// (31), api/prod (32, whose bindings the portal does not find); builds 40
// to 42 (41 the last success, 42 failed), releases 1.0.0 and 1.1.0 and deployments 60, 61 of web; secrets
// db-password in prod (70) and in web (72), api-token (71), config (73,
// KEY_VALUE); bindings of web/prod with the states ok and stale.
PortalWorld standard_world();

class WorldE2e : public ::testing::Test {
protected:
    WorldE2e();

    // The options of a run of pelox: PELOX_SERVER, PELOX_TOKEN,
    // PELOX_CONFIG_DIR and PELOX_NOW set; `env` adds or replaces variables
    // (an empty value removes one).
    ProcessOptions run_options(const std::map<std::string, std::string>& env = {}) const;

    // Runs pelox with run_options(env).
    ProcessResult pelox(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

    // The runs of `pelox` side by side; results in the order of the runs.
    std::vector<ProcessResult> pelox_all(const std::vector<std::vector<std::string>>& runs,
                                         const std::map<std::string, std::string>& env = {});

    // Serves `world` (after changes to it).
    void serve() { world.install(portal); }

    // Writes config.yaml with one current context "dev" on the fake portal.
    void write_context(const std::string& extra_lines);
    std::size_t count_requests(const std::string& method, const std::string& path_prefix) const;

    FakePortal portal;
    TempDir home;
    TempDir config_dir;
    PortalWorld world;
};

}  // namespace pelox::testing
