// Large trees that a command no longer needs just before it ends: freeing
// them node by node would only delay the exit, which reclaims them at once.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

namespace pelox {

// Keeps the value alive (and reachable) until the process ends.
void leave_to_process_exit(nlohmann::json&& value);
void leave_to_process_exit(std::vector<nlohmann::json>&& values);

}  // namespace pelox
