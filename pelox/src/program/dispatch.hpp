// The dispatcher: runs the verb of a parsed command line.
#pragma once

#include "cli/cli_args.hpp"
#include "cli/cli_error.hpp"

namespace pelox {

// Runs the chosen verb; success or the command's error, unchanged.
CliStatus run(const Cli& cli);

}  // namespace pelox
