// The `describe` command.
// Their argument records, the declarations that fill them, and the run
// functions.
#pragma once

#include <optional>
#include <string>

#include "cli/cli_error.hpp"
#include "cli/cli_model.hpp"

namespace pelox {

struct Cli;

struct DescribeArgs {
    std::string resource{};
    std::optional<std::string> name{};
    std::optional<std::string> facet{};
    std::optional<std::string> environment{};
    bool account = false;
    bool operator==(const DescribeArgs&) const = default;
};

// The declarations: each argument bound to its record member.
CommandSpec describe_command(VerbDepth depth);

CliStatus run_describe(const Cli& cli, const DescribeArgs& args);

}  // namespace pelox
