// The whole command-line vocabulary of pelox, declared as one tree.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_model.hpp"

namespace pelox {

// The root command with every verb, sub-verb and argument, completed for the
// parser (help and version flags, global copies, `help` sub-commands).
CommandSpec cli_command();

// The tree that parses `words` (a command line without the program's path):
// the verbs that no word names are there with their heads alone (name,
// aliases, about, hidden), which is all that the parser reads of a verb it
// does not enter, so a command pays for declaring its own verb only.
CommandSpec cli_command_for(const std::vector<std::string>& words);

// Adds the twenty verbs to the root, in the order of the verb list.
void commands_augment_subcommands(CommandSpec& root);

}  // namespace pelox
