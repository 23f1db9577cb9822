// The listing that `diff` prints: per group its key, its change lines and,
// when verbose, the portal calls under each change; then the deferred
// objects. Every name, label, detail and path in it is made safe for a
// terminal (terminal_text).
#pragma once

#include <string>

#include "plan_model.hpp"

namespace pelox {

std::string plan_listing_text(const Plan& plan, bool verbose);

// Whether carrying out the plan would change anything.
bool plan_has_changes(const Plan& plan);

}  // namespace pelox
