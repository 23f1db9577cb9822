// Planning of Environment and Facet objects: an environment is created when
// the portal has none of that name; an existing Docker facet is brought in
// line field by field; a facet that does not exist is ordered, with a price
// quote asked while planning.
#pragma once

#include <cstdint>
#include <vector>

#include "plan_model.hpp"
#include "semver_triple.hpp"

namespace pelox {

ApiResult<PlanGroup> plan_environment(const PortalClient& client, const ManifestObject& object);
ApiResult<PlanGroup> plan_facet(const PortalClient& client, const ManifestObject& object);

// The single-increment counter steps from `from` to `to` (nothing when `to`
// is not above `from`), each a POST "{facet_path}/semver-counter" whose
// `expected` is the value before the step.
// The most counter steps one plan makes for a facet's version.
inline constexpr std::uint64_t kMostVersionSteps = 100;

// How many calls plan_version_steps makes from `from` to `to`, without
// making them (UINT64_MAX when the count does not fit).
std::uint64_t plan_version_step_count(const SemverTriple& from, const SemverTriple& to);

std::vector<PlanCall> plan_version_steps(const SemverTriple& from, const SemverTriple& to,
                                         const std::string& facet_path);

}  // namespace pelox
