// The wiring flags of `bind`, read before the configuration: --env (all,
// none or VAR=key pairs) and --values (chart values path = reference).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_error.hpp"

namespace pelox {

// "all" or "none" (after trimming) as that text, else an object from
// variable to key (a variable given twice keeps its last key). Usage error
// "--env is all, none or VAR=key[,VAR=key…], not '{}'".
CliResult<nlohmann::json> parse_bind_env(const std::string& text);

// The values object of the binding: path (as typed) -> the reference's JSON
// form, each reference checked against its path. Usage errors with the
// messages of the --values flag.
CliResult<nlohmann::json> parse_bind_values(const std::vector<std::string>& arguments, bool plaintext_in_helm);

}  // namespace pelox
