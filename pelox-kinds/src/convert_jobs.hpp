// Builds, releases and deployments (records of actions that the portal ran
// for a facet) as Build, Release and Deployment kind objects.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelox {

// The tag of a portal record: the trimmed text at "semver.tag", else (when
// that is absent or blank) at "semVer.tag".
std::optional<std::string> release_tag(const nlohmann::json& record);

// The status of a build or deployment from its portal job (null pointer:
// no job): phase (always), startTime, completionTime.
nlohmann::json convert_job_status(const nlohmann::json* job);

nlohmann::json convert_deployment(const nlohmann::json& record, const std::optional<std::string>& facet);

// `source_refs` is source_ref_ids of the build's facet.
nlohmann::json convert_build(const nlohmann::json& record, const std::optional<std::string>& facet,
                             const std::map<std::string, std::string>& source_refs);

nlohmann::json convert_release(const nlohmann::json& record, const std::optional<std::string>& facet);

// The `spec.branches` items of a build: one {image, branch} per entry of
// "dockerContextBranches", then of "appBranches", that has a branch name.
nlohmann::json convert_build_source(const nlohmann::json& record,
                                    const std::map<std::string, std::string>& source_refs);

// Whether a Deployment kind object went to `target` and succeeded (exact).
bool job_matches_succeeded_target(std::string_view target, const nlohmann::json& deployment);

}  // namespace pelox
