// The `describe` verb. Not part of this build yet.
#include "verbs.hpp"

namespace pelox {

CliStatus run_describe(const Cli&, const DescribeArgs&) { return Err{verb_not_available("describe")}; }

}  // namespace pelox
