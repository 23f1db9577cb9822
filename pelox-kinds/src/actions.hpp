// The jobs the portal runs for a facet: starting a build from git branches,
// releasing a succeeded build, deploying a release to a target, and reading
// the current record of a build or deployment. Results are kind objects.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_error.hpp"
#include "portal_client.hpp"

namespace pelox {

inline constexpr const char* kBuildPath = "/user-api/facets/build/";
inline constexpr const char* kReleasePath = "/user-api/facets/release/";
inline constexpr const char* kDeployPath = "/user-api/facets/deploy/";

// The two kinds of job that can be waited for.
enum class JobKind : std::uint8_t { Build, Deployment };

// The branch of one image (or app) of a build; no branch: the default one.
struct ImageSelection {
    std::string name;
    std::optional<std::string> branch;
};

// POSTs the body (attempted once) and returns the JSON record of the answer;
// an answer that is not JSON is kind Other, "POST {path} answered without the
// created record; the portal may predate M1".
ApiResult<nlohmann::json> actions_post_created(const PortalClient& client, const std::string& path,
                                               const nlohmann::json& body);

// Starts a build of every image or app of a Docker or SvelteKit facet (the
// facet given by name, slug or id). Each item builds the branch of the first
// selection naming it, else `default_branch`. Every check runs before the
// POST. The result is the created Build object.
ApiResult<nlohmann::json> actions_start_build(const PortalClient& client, const std::string& facet,
                                              const std::vector<ImageSelection>& selections,
                                              const std::optional<std::string>& default_branch,
                                              const std::vector<std::string>& platforms);

struct CreatedRelease {
    nlohmann::json release;  // the Release object
    bool is_new = false;     // false: the facet already had a release with the build's tag
};

// Releases a succeeded build ("1187", "build/1187", "<facet>@latest",
// "<facet>@last-success") under the build's version tag; when the facet
// already has a release with that tag, that release is the answer and
// nothing is posted.
ApiResult<CreatedRelease> actions_create_release(const PortalClient& client, const std::string& facet,
                                                 const std::string& build_ref);

// Deploys a release (a tag, "latest", or "current": what the target last ran
// successfully) to a target of the facet. The result is the created
// Deployment object.
ApiResult<nlohmann::json> actions_create_deployment(const PortalClient& client, const std::string& facet,
                                                    const std::string& target, const std::string& release);

// The job's current Build or Deployment object (one GET, no state).
// `source_refs` names images by git reference id (source_ref_ids).
ApiResult<nlohmann::json> actions_fetch_job(const PortalClient& client, JobKind kind, std::uint64_t id,
                                            const std::optional<std::string>& facet_name,
                                            const std::map<std::string, std::string>& source_refs);

}  // namespace pelox
