// The `completion` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_completion(const Cli&, const Completion&) { return Err{verb_not_available("completion")}; }

}  // namespace pelox
