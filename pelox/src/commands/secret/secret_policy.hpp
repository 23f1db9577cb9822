// The portal's words for the reveal and rotation policies of a new secret,
// from the --reveal-policy and --rotation texts.
#pragma once

#include <optional>
#include <string>

#include "cli/cli_error.hpp"

namespace pelox {

// None: "REVEAL_ALLOWED". "RevealAllowed"/"REVEAL_ALLOWED" and
// "ShowOnce"/"SHOW_ONCE" (ASCII case ignored); anything else is the usage
// error "unknown reveal policy '{}': use RevealAllowed or ShowOnce".
CliResult<std::string> reveal_policy_wire_name(const std::optional<std::string>& policy);

// None: "NONE". "none", "manual" or a number of days ("90d", "90") as the
// portal writes them ("NONE", "MANUAL", "90"); anything else is the usage
// error "unknown rotation '{}': use none, manual or <n>d such as 90d".
CliResult<std::string> rotation_policy_wire_value(const std::optional<std::string>& rotation);

}  // namespace pelox
