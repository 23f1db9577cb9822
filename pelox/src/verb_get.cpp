// The `get` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_get(const Cli&, const GetArgs&) { return Err{verb_not_available("get")}; }

}  // namespace pelox
