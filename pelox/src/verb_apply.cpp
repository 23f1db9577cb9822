// The `apply` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_apply(const Cli&, const ApplyArgs&) { return Err{verb_not_available("apply")}; }

}  // namespace pelox
