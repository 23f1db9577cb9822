// The secret bindings of a manifest Target: their write bodies, the
// effective Helm values of a binding, and the comparison with the bindings
// that the portal holds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "manifest_records.hpp"

namespace pelox {

// The write body of one binding (absent members left out).
nlohmann::json plan_binding_body(const BindingSpec& binding);

// The binding's `name`, else its secret's name.
std::string plan_binding_display_name(const BindingSpec& binding);

// The chart values that a binding produces: chart path → value reference,
// or none when two sources conflict. `env` null means absent.
std::optional<nlohmann::json> vault_binding_to_helm_values(const nlohmann::json& env,
                                                           const std::optional<std::string>& mount,
                                                           const nlohmann::json& values, const std::string& type,
                                                           bool defaults);

// "add {}", "change {}" and "remove {}" texts in that order of discovery;
// empty when the portal's bindings already are the manifest's.
std::vector<std::string> plan_binding_differences(const std::vector<BindingSpec>& manifest,
                                                  const std::vector<nlohmann::json>& portal);

}  // namespace pelox
