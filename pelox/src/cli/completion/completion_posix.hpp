// The data functions shared by the bash and zsh completion scripts.
#pragma once

#include <string>
#include <vector>

#include "cli/completion/completion.hpp"

namespace pelox {

// `_ID_node PATH`: sets the sub-command, flag and positional data of a
// command. With `described`, the offered names are "name:description"
// entries for zsh's _describe.
std::string posix_node_function(const std::vector<CompletionNode>& nodes, const std::string& id, bool described);

// `_ID_values PATH KEY`: sets the values offered for a flag or "@N".
std::string posix_values_function(const std::vector<CompletionNode>& nodes, const std::string& id);

}  // namespace pelox
