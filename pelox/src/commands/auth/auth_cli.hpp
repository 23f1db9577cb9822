// The `auth` commands.
// Their argument records, the declarations that fill them, and the run
// functions.
#pragma once

#include <optional>
#include <variant>

#include "cli/cli_choices.hpp"
#include "cli/cli_error.hpp"
#include "cli/cli_model.hpp"

namespace pelox {

struct Cli;

struct Login {
    bool with_token = false;  // --with-token (required, so always true)
    bool operator==(const Login&) const = default;
};

struct AuthLogout {
    bool operator==(const AuthLogout&) const = default;
};

struct Whoami {
    std::optional<DataFormat> output{};
    bool operator==(const Whoami&) const = default;
};

struct AuthStatus {
    bool operator==(const AuthStatus&) const = default;
};

struct AuthToken {
    bool operator==(const AuthToken&) const = default;
};

// Sub-verbs of `auth`, in declared order.
using AuthCommands = std::variant<Login, AuthLogout, Whoami, AuthStatus, AuthToken>;

// The declarations: each argument bound to its record member.
CommandSpec auth_command(VerbDepth depth);

CliStatus run_auth(const Cli& cli, const AuthCommands& command);

}  // namespace pelox
