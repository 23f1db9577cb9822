#include "completion.hpp"
namespace pelox {
std::string zsh_completion_script(const CommandSpec&) { return ""; }
}  // namespace pelox
