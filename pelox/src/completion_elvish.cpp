#include "completion.hpp"
namespace pelox {
std::string elvish_completion_script(const CommandSpec&) { return ""; }
}  // namespace pelox
