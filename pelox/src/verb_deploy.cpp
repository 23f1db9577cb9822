// The `deploy` verb.
#include "lifecycle.hpp"
#include "verbs.hpp"

namespace pelox {

CliStatus run_deploy(const Cli& cli, const DeployArgs& args) {
    return cmd_deploy(cli, args.facet, args.release, args.target, args.wait_flags, args.action_flags);
}

}  // namespace pelox
