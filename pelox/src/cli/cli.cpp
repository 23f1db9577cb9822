#include "cli/cli.hpp"

#include <any>

#include "cli/cli_tree.hpp"

namespace pelox {

Result<Cli, ParseExit> parse_cli(const std::vector<std::string>& args, const EnvLookup& env) {
    const CommandSpec root = cli_command_for(args);
    auto line = parse_command_line(root, args, env);
    if (!line) return Err{std::move(line).error()};
    return Cli{std::any_cast<Globals>(std::move(line->globals)), std::any_cast<Commands>(std::move(line->command))};
}

}  // namespace pelox
