// The `build` verb.
#include "lifecycle.hpp"
#include "verbs.hpp"

namespace pelox {

CliStatus run_build(const Cli& cli, const BuildArgs& args) {
    return cmd_build(cli, args.facet, args.build_flags, args.wait_flags, args.action_flags);
}

}  // namespace pelox
