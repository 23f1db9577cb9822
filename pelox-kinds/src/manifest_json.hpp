// JSON forms of manifest parts that the portal calls and messages need.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "manifest_records.hpp"

namespace pelox {

// One object per export: "name", "stage", "path" and, when given, "kind".
nlohmann::json artifact_exports_to_json(const std::vector<ArtifactExport>& exports);

// A plain word as a string; the other forms as single-member objects
// ("key", "env", "mount", "value").
nlohmann::json value_ref_to_json(const ValueRefSpec& ref);

// The plain name, or the name of a scoped reference.
const std::string& secret_ref_name(const SecretRefSpec& ref);

// One warning per binding whose values put a secret value into Helm values in
// plaintext, in binding order.
std::vector<std::string> plaintext_in_helm_warnings(const std::string& label, const std::vector<BindingSpec>& bindings);

}  // namespace pelox
