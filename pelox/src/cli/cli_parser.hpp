// A small table-driven parser over the command-line tree (cli_model.hpp).
#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_error.hpp"
#include "cli/cli_help.hpp"
#include "cli/cli_model.hpp"
#include "result.hpp"

namespace pelox {

// The parsed command line, as the records of cli_binding.hpp.
struct ParsedLine {
    std::any globals;  // the root's record, filled by the global arguments
    std::any command;  // the value of the chosen command, made from its record
};

// How parsing ended instead of giving matches: help and version (exit 0, text
// on stdout), or a usage error or a help shown for a missing sub-command
// (exit 2, text on stderr).
struct ParseExit {
    ExitCode exit_code = ExitCode::Usage;
    std::string out;
    std::string err;
};

// Reads an environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
EnvLookup process_env();

// Matches the arguments (without the program's own path) against the tree
// and fills the records of the root and of the chosen command. Environment
// fallbacks of arguments with `env` are applied when the flag is absent and
// the variable is not blank.
Result<ParsedLine, ParseExit> parse_command_line(const CommandSpec& root, const std::vector<std::string>& args,
                                                 const EnvLookup& env);

}  // namespace pelox
