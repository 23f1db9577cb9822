// The `auth` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_auth(const Cli&, const AuthCommands&) { return Err{verb_not_available("auth")}; }

}  // namespace pelox
