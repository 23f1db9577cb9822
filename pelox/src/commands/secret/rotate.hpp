// `rotate secret`: a new version of an existing Key Vault secret (new,
// generated or removed keys, a new one-value secret, or an older version
// restored), the report of bound targets that do not run it yet, and with
// --redeploy their current releases deployed again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_args.hpp"
#include "cli/cli_error.hpp"

namespace pelox {

// One element of a secret record's "boundTo".
struct BoundTargetRow {
    std::string facet;   // "?" when absent
    std::string target;  // "?" when absent
    std::string state;
    std::optional<std::uint64_t> deployed_version;
    std::optional<std::string> release;  // the tag the target last deployed
};

// The next element of `items` (from `position` on) that has a "state" text,
// moving `position` past it; none at the end.
std::optional<BoundTargetRow> next_bound_target_row(const nlohmann::json& items, std::size_t& position);

// All rows of a secret record's "boundTo" (none when it is not an array).
std::vector<BoundTargetRow> bound_target_rows(const nlohmann::json& secret);

// "{facet}/{target}" and " (never deployed)", " (release {}, runs v{})" or
// " (release {}, not delivered yet)".
std::vector<std::string> rotate_bound_target_lines(const std::vector<BoundTargetRow>& rows);

// "  roll out: pelox deploy {facet} --release current --to {target}" on
// standard error for every row with a release.
void print_rollout_hint(const std::vector<BoundTargetRow>& rows);

// The rotate request's body for the secret record; `generated` tells whether
// the portal is to generate values. Value sources are read here.
struct RotateBody {
    nlohmann::json body;
    bool generated = false;
};
CliResult<RotateBody> rotate_request_body(const RotateArgs& args, const nlohmann::json& secret,
                                          const std::string& name);

}  // namespace pelox
