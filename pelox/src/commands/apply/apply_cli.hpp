// The manifest commands `apply` and `diff`.
// Their argument records, the declarations that fill them, and the run
// functions.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_error.hpp"
#include "cli/cli_model.hpp"
#include "cli/shared_flags.hpp"

namespace pelox {

struct Cli;

struct ApplyArgs {
    std::vector<std::string> files{};  // -f, --filename (repeatable)
    bool yes = false;
    OrderFlags order_flags{};
    bool operator==(const ApplyArgs&) const = default;
};

struct DiffArgs {
    std::vector<std::string> files{};  // -f, --filename (repeatable)
    bool operator==(const DiffArgs&) const = default;
};

// The declarations: each argument bound to its record member.
CommandSpec apply_command(VerbDepth depth);
CommandSpec diff_command(VerbDepth depth);

CliStatus run_apply(const Cli& cli, const ApplyArgs& args);
CliStatus run_diff(const Cli& cli, const DiffArgs& args);

}  // namespace pelox
