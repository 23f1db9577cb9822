// The `wait` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_wait(const Cli&, const WaitArgs&) { return Err{verb_not_available("wait")}; }

}  // namespace pelox
