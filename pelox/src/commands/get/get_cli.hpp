// The `get` command.
// Their argument records, the declarations that fill them, and the run
// functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_error.hpp"
#include "cli/cli_model.hpp"

namespace pelox {

struct Cli;

struct GetArgs {
    std::string resource{};
    std::vector<std::string> names{};
    std::optional<std::string> output{};
    std::optional<std::string> environment{};
    bool all_environments = false;
    std::optional<std::string> facet{};
    bool account = false;
    bool reveal = false;
    bool operator==(const GetArgs&) const = default;
};

// The declarations: each argument bound to its record member.
CommandSpec get_command(VerbDepth depth);

CliStatus run_get(const Cli& cli, const GetArgs& args);

}  // namespace pelox
