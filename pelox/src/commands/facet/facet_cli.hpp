// The `create facet` commands.
// Their argument records and the declarations that fill them; `run_create`
// runs them.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli_error.hpp"
#include "cli/cli_model.hpp"
#include "cli/shared_flags.hpp"

namespace pelox {

struct CreateFacetFlags {
    std::vector<std::string> platforms{};     // --platform (repeatable)
    std::optional<std::string> helm_chart{};  // --helm-chart REPO#PATH
    std::optional<std::string> dry_run{};     // --dry-run MODE
    OrderFlags order_flags{};
    std::optional<std::string> output{};  // -o, --output
    bool yes = false;                     // -y, --yes
    bool operator==(const CreateFacetFlags&) const = default;
};

struct CreateDockerFacetArgs {
    std::string name{};
    std::vector<std::string> images{};       // --image NAME=REPO[#PATH] (at least one)
    std::vector<std::string> dockerfiles{};  // --dockerfile NAME=FILE
    CreateFacetFlags facet_flags{};
    bool operator==(const CreateDockerFacetArgs&) const = default;
};

struct CreateSvelteKitFacetArgs {
    std::string name{};
    std::vector<std::string> apps{};       // --app NAME=REPO[#PATH] (at least one)
    std::optional<std::string> exposed{};  // --exposed APP
    std::vector<std::string> adapters{};   // --adapter NAME=ADAPTER
    CreateFacetFlags facet_flags{};
    bool operator==(const CreateSvelteKitFacetArgs&) const = default;
};

struct CreateWordPressFacetArgs {
    std::string name{};
    std::string subdomain{};               // --subdomain
    bool wait = false;                     // --wait
    std::optional<std::string> timeout{};  // --timeout DURATION
    CreateFacetFlags facet_flags{};
    bool operator==(const CreateWordPressFacetArgs&) const = default;
};

// Sub-verbs of `create facet`, in declared order.
using CreateFacetCommands = std::variant<CreateDockerFacetArgs, CreateSvelteKitFacetArgs, CreateWordPressFacetArgs>;

// The declarations: each argument bound to its record member.
CommandSpec create_facet_command();

}  // namespace pelox
