// The `release` verb.
#include "lifecycle.hpp"
#include "verbs.hpp"

namespace pelox {

CliStatus run_release(const Cli& cli, const ReleaseArgs& args) {
    return cmd_release(cli, args.facet, args.build, args.action_flags);
}

}  // namespace pelox
