// The `deploy` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_deploy(const Cli&, const DeployArgs&) { return Err{verb_not_available("deploy")}; }

}  // namespace pelox
