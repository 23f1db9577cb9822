// Planning of Target objects: a facet's deployment target on a cluster and
// namespace, created with its bindings or brought in line; its Helm release
// name is fixed at creation.
#pragma once

#include <string>
#include <string_view>

#include "plan_model.hpp"

namespace pelox {

ApiResult<PlanGroup> plan_targets(const PortalClient& client, const ManifestObject& object);

// The release name of a new target: "{facet}-{target}" lower-cased, every
// run of characters other than a-z and 0-9 made one "-", trimmed of "-",
// cut to 53 characters; "target" when nothing is left.
std::string plan_release_name(std::string_view facet, std::string_view target);

}  // namespace pelox
