// Key Vault secret records as Secret kind objects, and a target's portal
// binding records in the manifest's binding form.
#pragma once

#include <nlohmann/json.hpp>

namespace pelox {

// A portal secret record as a Secret kind object (never fails).
nlohmann::json convert_secret(const nlohmann::json& record);

// A portal binding record of a target in the manifest form of a binding:
// secret, name, env, mount, values, plaintextInHelm.
nlohmann::json binding_to_manifest(const nlohmann::json& binding);

}  // namespace pelox
