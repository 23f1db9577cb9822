// The `bind` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_bind(const Cli&, const BindArgs&) { return Err{verb_not_available("bind")}; }

}  // namespace pelox
