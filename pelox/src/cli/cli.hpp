// From process arguments to the `Cli` record.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_args.hpp"
#include "cli/cli_parser.hpp"

namespace pelox {

// The verb part of the matches as a `Commands` value, or a usage error of the
// parser (only where the tree and the conversion disagree).
Result<Commands, ParseExit> commands_from_arg_matches(const ArgMatches& matches);

// The global options of the matches.
Globals globals_from_matches(const ArgMatches& matches);

// Parses the arguments (without the program's own path) into a `Cli`, or says
// how the process ends instead (help, version, usage error).
Result<Cli, ParseExit> parse_cli(const std::vector<std::string>& args, const EnvLookup& env);

}  // namespace pelox
