// Carrying out the portal calls of one plan group, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "plan_model.hpp"

namespace pelox {

struct PlanStepOutcome {
    std::uint64_t applied = 0;  // calls that succeeded
    ApiResult<void> status;     // success, or the error that stopped the group
};

// Where the "  {METHOD} {path}" line of each call goes when verbose.
using PlanCallEcho = std::function<void(const std::string&)>;

// Sends the group's calls in order and stops at the first failure. The
// first call of an order's create change carries "X-Quote-Id" and
// "Idempotency-Key"; "{created}" in a path becomes the id of the latest
// answer that carried one. With `verbose`, each call is announced through
// `echo` (the path as planned) before it is sent.
PlanStepOutcome plan_execute_step(const PortalClient& client, const PlanGroup& group, bool verbose,
                                  const PlanCallEcho& echo);

}  // namespace pelox
