// The `audit` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_audit(const Cli&, const AuditArgs&) { return Err{verb_not_available("audit")}; }

}  // namespace pelox
