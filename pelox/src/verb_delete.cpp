// The `delete` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_delete(const Cli&, const DeleteArgs&) { return Err{verb_not_available("delete")}; }

}  // namespace pelox
