// The job commands (`build`, `release`, `deploy`, `wait`, and `create build|release|deployment`).
// Their argument records, the declarations that fill them, and the run
// functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_error.hpp"
#include "cli/cli_model.hpp"
#include "cli/shared_flags.hpp"

namespace pelox {

struct Cli;

struct BuildFlags {
    std::vector<std::string> branch{};    // --branch (repeatable)
    std::vector<std::string> platform{};  // --platform (repeatable)
    bool allow_unpushed = false;          // --allow-unpushed
    bool operator==(const BuildFlags&) const = default;
};

struct BuildArgs {
    std::string facet{};
    BuildFlags build_flags{};
    WaitFlags wait_flags{};
    ActionFlags action_flags{};
    bool operator==(const BuildArgs&) const = default;
};

struct ReleaseArgs {
    std::string facet{};
    std::string build{};  // --build
    ActionFlags action_flags{};
    bool operator==(const ReleaseArgs&) const = default;
};

struct DeployArgs {
    std::string facet{};
    std::string release{};  // --release
    std::string target{};   // --to
    WaitFlags wait_flags{};
    ActionFlags action_flags{};
    bool operator==(const DeployArgs&) const = default;
};

struct WaitArgs {
    std::string reference{};
    std::optional<std::string> condition{};  // --for
    std::optional<std::string> timeout{};    // --timeout
    std::optional<std::string> facet{};      // --facet
    std::optional<std::string> output{};     // -o, --output
    bool operator==(const WaitArgs&) const = default;
};

struct CreateBuildArgs {
    std::string facet{};  // --facet
    BuildFlags build_flags{};
    WaitFlags wait_flags{};
    ActionFlags action_flags{};
    bool operator==(const CreateBuildArgs&) const = default;
};

struct CreateReleaseArgs {
    std::string facet{};  // --facet
    std::string build{};  // --build
    ActionFlags action_flags{};
    bool operator==(const CreateReleaseArgs&) const = default;
};

struct CreateDeploymentArgs {
    std::string facet{};    // --facet
    std::string release{};  // --release
    std::string target{};   // --to
    WaitFlags wait_flags{};
    ActionFlags action_flags{};
    bool operator==(const CreateDeploymentArgs&) const = default;
};

// The declarations: each argument bound to its record member.
CommandSpec build_command(VerbDepth depth);
CommandSpec release_command(VerbDepth depth);
CommandSpec deploy_command(VerbDepth depth);
CommandSpec wait_command(VerbDepth depth);
CommandSpec create_build_command();
CommandSpec create_release_command();
CommandSpec create_deployment_command();

CliStatus run_build(const Cli& cli, const BuildArgs& args);
CliStatus run_release(const Cli& cli, const ReleaseArgs& args);
CliStatus run_deploy(const Cli& cli, const DeployArgs& args);
CliStatus run_wait(const Cli& cli, const WaitArgs& args);

}  // namespace pelox
