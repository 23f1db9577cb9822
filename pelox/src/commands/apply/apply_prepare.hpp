// The front half of `apply` and `diff`: find and read the manifests, check
// what can be checked locally, open the session and the client, and plan
// every object against the live portal.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_args.hpp"
#include "cli/cli_error.hpp"
#include "plan_model.hpp"
#include "portal_client.hpp"
#include "session/session.hpp"

namespace pelox {

struct PreparedPlan {
    Session session;
    PortalClient client;
    Plan plan;
};

// The objects of all inputs in apply order (Environment, Facet, Secret,
// Target; reading order within a kind), and the reader's warnings in
// reading order. An object key that two inputs define fails with "{} is
// defined twice" (exit 2).
struct ManifestObjects {
    std::vector<ManifestObject> objects;
    std::vector<std::string> warnings;
};
CliResult<ManifestObjects> apply_read_objects(const std::vector<ManifestSource>& sources);

// The facet that must exist before the object can be planned: a Target's
// facet, a facet-scoped Secret's facet; none otherwise.
std::optional<std::string> plan_parent_facet(const ManifestObject& object);

// Each warning of the group on standard error as "warning: {}".
void write_plan_warnings(const PlanGroup& group);

// Discovery, reading, session and client, planning; then the warnings of
// reading and of every group go to standard error as "warning: {}".
CliResult<PreparedPlan> apply_prepare_plan(const Cli& cli, const std::vector<std::string>& files);

}  // namespace pelox
