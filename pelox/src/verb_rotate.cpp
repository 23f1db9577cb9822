// The `rotate` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_rotate(const Cli&, const RotateArgs&) { return Err{verb_not_available("rotate")}; }

}  // namespace pelox
