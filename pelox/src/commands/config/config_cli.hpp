// The `config` commands.
// Their argument records, the declarations that fill them, and the run
// functions.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/cli_choices.hpp"
#include "cli/cli_error.hpp"
#include "cli/cli_model.hpp"

namespace pelox {

struct Cli;

struct SetContext {
    std::string name{};
    std::optional<std::string> environment{};  // --environment (no short form)
    bool protected_ = false;                   // --protected
    bool unprotected = false;                  // --unprotected (hidden); the later of the two wins
    std::optional<bool> allow_orders{};        // --allow-orders true|false
    bool use_it = false;                       // --use
    bool operator==(const SetContext&) const = default;
};

struct UseContext {
    std::string name{};
    bool operator==(const UseContext&) const = default;
};

struct GetContexts {
    std::optional<DataFormat> output{};
    bool operator==(const GetContexts&) const = default;
};

struct ConfigCurrentContext {
    bool operator==(const ConfigCurrentContext&) const = default;
};

struct View {
    std::optional<DataFormat> output{};
    bool operator==(const View&) const = default;
};

struct DeleteContext {
    std::string name{};
    bool operator==(const DeleteContext&) const = default;
};

// Sub-verbs of `config`, in declared order.
using ConfigCommands = std::variant<SetContext, UseContext, GetContexts, ConfigCurrentContext, View, DeleteContext>;

// The declarations: each argument bound to its record member.
CommandSpec config_command(VerbDepth depth);

CliStatus run_config(const Cli& cli, const ConfigCommands& command);

}  // namespace pelox
