// The whole command-line vocabulary of pelox, declared as one tree.
#pragma once

#include "cli/cli_model.hpp"

namespace pelox {

// The root command with every verb, sub-verb and argument, completed for the
// parser (help and version flags, global copies, `help` sub-commands).
CommandSpec cli_command();

// Adds the twenty verbs to the root, in the order of the verb list.
void commands_augment_subcommands(CommandSpec& root);

}  // namespace pelox
