// The `create` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_create(const Cli&, const CreateCommands&) { return Err{verb_not_available("create")}; }

}  // namespace pelox
