// The `unbind` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_unbind(const Cli&, const UnbindArgs&) { return Err{verb_not_available("unbind")}; }

}  // namespace pelox
