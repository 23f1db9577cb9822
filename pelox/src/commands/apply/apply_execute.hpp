// Carrying out a plan: the groups in order, one outcome line per object on
// standard output, a report of what was and was not applied on failure; then
// the objects that had to wait for a facet ordered in the same run.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_error.hpp"
#include "plan_model.hpp"
#include "portal_client.hpp"

namespace pelox {

// "ordered and created", "created" or "configured ({} change{})".
std::string plan_outcome_text(const PlanGroup& group);

// Each group on its own step; `applied` collects the keys of the groups
// carried out completely in this command.
CliStatus apply_execute_plan(bool verbose, const PortalClient& client, const std::vector<PlanGroup>& groups,
                             std::vector<std::string>& applied);

// Plans each deferred object again and carries it out, unless it would
// order more.
CliStatus apply_execute_deferred(bool verbose, const PortalClient& client, const std::vector<DeferredObject>& deferred,
                                 std::vector<std::string>& applied);

}  // namespace pelox
