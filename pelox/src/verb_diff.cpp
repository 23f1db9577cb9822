// The `diff` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_diff(const Cli&, const DiffArgs&) { return Err{verb_not_available("diff")}; }

}  // namespace pelox
