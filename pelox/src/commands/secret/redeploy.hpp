// `rotate --redeploy`: deploying the current releases of the bound targets
// that do not run a secret's new version yet, after one question, and with
// --wait waiting for those deployments.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_args.hpp"
#include "cli/cli_error.hpp"
#include "commands/secret/rotate.hpp"
#include "portal_client.hpp"

namespace pelox {

// `rows` are the bound targets behind the new version (`version`, "v{}");
// with `wait_timeout` (--wait) the deployments are waited for.
CliStatus redeploy_bound_targets(const PortalClient& client, const RotateArgs& args,
                                 const std::vector<BoundTargetRow>& rows, const std::string& version,
                                 std::optional<std::chrono::seconds> wait_timeout);

}  // namespace pelox
