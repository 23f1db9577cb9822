// The commands that print the command line itself: `completion` and `__reference`.
// Their argument records, the declarations that fill them, and the run
// functions.
#pragma once

#include "cli/cli_choices.hpp"
#include "cli/cli_error.hpp"
#include "cli/cli_model.hpp"

namespace pelox {

struct Cli;

struct Completion {
    CompletionShell shell = CompletionShell::Bash;
    bool operator==(const Completion&) const = default;
};

struct ReferenceArgs {
    bool operator==(const ReferenceArgs&) const = default;
};

// The declarations: each argument bound to its record member.
CommandSpec completion_command(VerbDepth depth);
CommandSpec reference_command(VerbDepth depth);

CliStatus run_completion(const Cli& cli, const Completion& args);
CliStatus run_reference(const Cli& cli);

}  // namespace pelox
