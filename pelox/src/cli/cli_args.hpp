// The parsed command line: the global options and the chosen command's
// record. Each record is declared with its command under commands/<noun>/;
// the parser fills it once and it is read-only afterwards. Texts are kept
// exactly as typed; the verbs interpret them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/cli_choices.hpp"
#include "commands/about/about_cli.hpp"
#include "commands/apply/apply_cli.hpp"
#include "commands/auth/auth_cli.hpp"
#include "commands/completion/completion_cli.hpp"
#include "commands/config/config_cli.hpp"
#include "commands/create/create_cli.hpp"
#include "commands/describe/describe_cli.hpp"
#include "commands/get/get_cli.hpp"
#include "commands/job/job_cli.hpp"
#include "commands/secret/secret_cli.hpp"

namespace pelox {

struct Globals {
    std::optional<std::string> context{};  // --context, else PELOX_CONTEXT (blank counts as unset)
    std::optional<std::string> server{};   // --server, else PELOX_SERVER (blank counts as unset)
    std::uint8_t verbose = 0;              // number of -v, saturating at 255
    bool server_from_flag = false;         // `server` came from --server itself, not PELOX_SERVER
    bool operator==(const Globals&) const = default;
};

// One alternative per verb, in the order of the verb list.
using Commands = std::variant<GetArgs, DescribeArgs, BuildArgs, ReleaseArgs, DeployArgs, CreateCommands, RotateArgs,
                              DeleteArgs, BindArgs, UnbindArgs, AuditArgs, ApplyArgs, DiffArgs, WaitArgs,
                              ApiResourcesArgs, Completion, ReferenceArgs, Version, ConfigCommands, AuthCommands>;

struct Cli {
    Globals globals{};
    Commands command{};
    bool operator==(const Cli&) const = default;
};

}  // namespace pelox
