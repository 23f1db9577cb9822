// Planning of Secret objects against the Key Vault: the secret's creation,
// or for an existing secret a stricter reveal policy, a new rotation policy
// and a rotation of the values that the portal's dry run reports as
// changed. Values are read here (environment, files) but never compared,
// shown or put into a change text.
#pragma once

#include "plan_model.hpp"

namespace pelox {

ApiResult<PlanGroup> plan_secrets(const PortalClient& client, const ManifestObject& object);

}  // namespace pelox
