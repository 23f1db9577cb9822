// The `create` command.
// Their argument records, the declarations that fill them, and the run
// functions.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cli/cli_error.hpp"
#include "cli/cli_model.hpp"
#include "commands/facet/facet_cli.hpp"
#include "commands/job/job_cli.hpp"
#include "commands/secret/secret_cli.hpp"

namespace pelox {

struct Cli;

// Any other word after `create`: the remaining words, unparsed.
struct CreateOther {
    std::vector<std::string> words{};
    bool operator==(const CreateOther&) const = default;
};

// Sub-verbs of `create`, in declared order.
using CreateCommands = std::variant<CreateBuildArgs, CreateReleaseArgs, CreateDeploymentArgs, CreateSecretCommands,
                                    CreateFacetCommands, CreateOther>;

// The declarations: each argument bound to its record member.
CommandSpec create_command(VerbDepth depth);

CliStatus run_create(const Cli& cli, const CreateCommands& command);

}  // namespace pelox
