// `create facet`: a Docker, SvelteKit or WordPress facet ordered from the
// command line. The flags become the same Facet object that a manifest would
// hold; it is planned (with the portal's price quote), approved, ordered,
// looked up once created and, for a WordPress site with --wait, followed
// until it is provisioned.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli_args.hpp"
#include "cli/cli_error.hpp"
#include "commands/apply/apply_orders.hpp"
#include "manifest_reader.hpp"
#include "manifest_records.hpp"
#include "output/printers.hpp"

namespace pelox {

// ---- flag entries (every error: exit 2, no hint) ----

// REPOSITORY[#PATH], split at the last "#"; both parts trimmed, an empty
// PATH counts as none. An empty REPOSITORY is "{flag} '{text}': the
// repository is missing".
CliResult<GitSpec> split_repository_path(std::string_view text, std::string_view flag);

// One NAME=REPOSITORY[#PATH] entry of --image or --app: the trimmed name and
// its source. "{flag} '{entry}': expected NAME=REPOSITORY[#PATH]" without
// "=" or with a blank side.
CliResult<std::pair<std::string, GitSpec>> parse_app_flag(std::string_view entry, std::string_view flag);

// The trimmed value of the first NAME=VALUE entry whose trimmed name is
// `name` (later entries are not looked at), or none. An entry met on the way
// without "=" or with a blank side is "{flag} '{entry}': expected NAME=VALUE".
CliResult<std::optional<std::string>> parse_adapter_flag(const std::vector<std::string>& entries, std::string_view name,
                                                         std::string_view flag);

// The facet's spec of `type` ("Docker", "SvelteKit" or "WordPress") with the
// images or apps given, --platform (as given, in order; absent when none)
// and --helm-chart (REPOSITORY#PATH).
CliResult<FacetSpec> parse_helm_chart_flag(const std::string& type, const CreateFacetFlags& flags,
                                           std::optional<std::vector<ImageSpec>> images,
                                           std::optional<std::vector<AppSpec>> apps);

// ---- the checked command ----

// What the command's flags say, checked before the configuration is read.
struct FacetRequest {
    ManifestObject object;                     // kind Facet, no facet, environment or base directory
    CreateFacetFlags flags;                    // the shared facet flags
    std::optional<OutputFormat> format;        // -o, when given
    std::optional<std::chrono::seconds> wait;  // WordPress --wait: the timeout (20m by default)
};

// The flags of a facet command turned into its Facet object, the output
// format and the provisioning timeout; the first error ends the checks.
CliResult<FacetRequest> facet_request_of(const CreateFacetCommands& command);

// `create facet docker|sveltekit|wordpress NAME ...`: exit 0 once the facet
// is ordered and found (and, waiting, runs); 4 when it exists already, the
// approval's and the portal's codes otherwise, 7 when provisioning failed and
// 6 when it outlasted --timeout.
CliStatus cmd_create_facet(const Globals& globals, const CreateFacetCommands& command);

// The same with the order question asked through `prompt`.
CliStatus cmd_create_facet(const Globals& globals, const CreateFacetCommands& command, const OrderPrompt& prompt);

}  // namespace pelox
