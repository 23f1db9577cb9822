// A small table-driven parser over the command-line tree (cli_model.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_error.hpp"
#include "cli/cli_help.hpp"
#include "cli/cli_model.hpp"
#include "result.hpp"

namespace pelox {

// What one argument was given.
struct ArgMatch {
    std::vector<std::string> values;  // in command-line order (a counter keeps none)
    std::uint32_t occurrences = 0;    // a counter's count, saturating at 255
    bool from_env = false;            // the value came from the argument's environment variable
};

// The matches of one command level.
struct CommandMatches {
    const CommandSpec* command = nullptr;
    std::map<std::string, ArgMatch> args;         // by argument id; globals are kept apart
    std::optional<std::vector<std::string>> external;  // pass-through words of an unknown sub-command
};

struct ArgMatches {
    std::vector<CommandMatches> levels;     // the root first, then each chosen sub-command
    std::map<std::string, ArgMatch> globals;  // global arguments, given at any level or from the environment

    CommandPath path() const;
    const CommandMatches& leaf() const { return levels.back(); }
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

// Matches the arguments (without the program's own path) against the tree.
// Environment fallbacks of arguments with `env` are applied when the flag is
// absent and the variable is not blank.
Result<ArgMatches, ParseExit> parse_arg_matches(const CommandSpec& root, const std::vector<std::string>& args,
                                                const EnvLookup& env);

}  // namespace pelox
