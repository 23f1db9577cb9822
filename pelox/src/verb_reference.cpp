// The `__reference` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_reference(const Cli&) { return Err{verb_not_available("__reference")}; }

}  // namespace pelox
