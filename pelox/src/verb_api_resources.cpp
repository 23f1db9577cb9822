// The `api-resources` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_api_resources(const Cli&) { return Err{verb_not_available("api-resources")}; }

}  // namespace pelox
