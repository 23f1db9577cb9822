#include "completion.hpp"
namespace pelox {
std::string fish_completion_script(const CommandSpec&) { return ""; }
}  // namespace pelox
