#include "completion.hpp"
namespace pelox {
std::string powershell_completion_script(const CommandSpec&) { return ""; }
}  // namespace pelox
