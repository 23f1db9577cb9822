// The `release` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_release(const Cli&, const ReleaseArgs&) { return Err{verb_not_available("release")}; }

}  // namespace pelox
