// From process arguments to the `Cli` record.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_args.hpp"
#include "cli/cli_parser.hpp"

namespace pelox {

// Parses the arguments (without the program's own path) into a `Cli`, or says
// how the process ends instead (help, version, usage error).
Result<Cli, ParseExit> parse_cli(const std::vector<std::string>& args, const EnvLookup& env);

}  // namespace pelox
