// The commands about the program: `api-resources` and `version`.
// Their argument records, the declarations that fill them, and the run
// functions.
#pragma once

#include <optional>

#include "cli/cli_choices.hpp"
#include "cli/cli_error.hpp"
#include "cli/cli_model.hpp"

namespace pelox {

struct Cli;

struct ApiResourcesArgs {
    bool operator==(const ApiResourcesArgs&) const = default;
};

struct Version {
    std::optional<DataFormat> output{};
    bool operator==(const Version&) const = default;
};

// The declarations: each argument bound to its record member.
CommandSpec api_resources_command(VerbDepth depth);
CommandSpec version_command(VerbDepth depth);

CliStatus run_api_resources(const Cli& cli);
CliStatus run_version(const Cli& cli, const Version& args);

}  // namespace pelox
