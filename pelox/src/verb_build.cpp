// The `build` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_build(const Cli&, const BuildArgs&) { return Err{verb_not_available("build")}; }

}  // namespace pelox
