#include "secrets_redeploy.hpp"

#include "verbs.hpp"

namespace pelox {

CliStatus redeploy_available(const RotateArgs& args) {
    if (args.redeploy && !args.dry_run) return Err{verb_not_available("rotate --redeploy")};
    return {};
}

CliStatus redeploy_bound_targets(const PortalClient&, const RotateArgs&, const std::vector<BoundTargetRow>&,
                                 const std::string&) {
    return Err{verb_not_available("rotate --redeploy")};
}

}  // namespace pelox
