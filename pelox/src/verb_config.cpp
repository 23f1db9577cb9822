// The `config` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_config(const Cli&, const ConfigCommands&) { return Err{verb_not_available("config")}; }

}  // namespace pelox
