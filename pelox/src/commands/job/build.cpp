// The `build` verb, also behind `create build`: the branches to build, the
// checks of the git checkout, the order, and the record printed or waited for.
#include <fmt/format.h>

#include "commands/job/build_branches.hpp"
#include "commands/job/git_checks.hpp"
#include "commands/job/lifecycle.hpp"
#include "json_access.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "portal/session_block_on.hpp"
#include "portal/session_client.hpp"
#include "program/verbs.hpp"
#include "session/session.hpp"

namespace pelox {

namespace {

// Keeps the (image, branch) pairs in the order they were given on the command line.
std::vector<ImageSelection> image_selections(const BranchChoice& choice) {
    std::vector<ImageSelection> selections;
    for (const auto& [image, branch] : choice.image_branches) selections.push_back(ImageSelection{image, branch});
    return selections;
}

}  // namespace

CliStatus cmd_build(const Cli& cli, const std::string& facet, const BuildFlags& build, const WaitFlags& wait,
                    const ActionFlags& action) {
    // The output format and wait timeout (30m by default) are parsed before the session is loaded
    // or git is queried, so bad flags fail without side effects.
    const OutputFormat format = PELOX_TRY(parse_output_format(action.output));
    const auto wait_timeout = PELOX_TRY(wait_flag_timeout(wait, "30m"));
    const Session session = PELOX_TRY(load_session(cli.globals));
    BranchChoice branches = PELOX_TRY(parse_build_branches(build.branch));

    // The checkout is read even when branches were given, because git_push_checks needs it.
    const CheckoutState checkout = current_checkout_state();
    if (!branches.default_branch && branches.image_branches.empty()) {
        // Without any --branch, the checked-out branch becomes the default branch. A detached
        // HEAD, or a directory outside a checkout, is a usage error.
        if (!checkout.is_checkout || !checkout.branch) {
            return Err{cli_error_usage("no branch: pass --branch (or run inside a git checkout on a branch)")};
        }
        branches.default_branch = checkout.branch;
        write_stderr_line(fmt::format("Building branch '{}' of the current checkout.", *checkout.branch));
    }
    // Runs before the confirmation prompt and before any portal request, so a refusal creates
    // nothing.
    PELOX_TRY_VOID(git_push_checks(checkout, branches, build.allow_unpushed));

    PELOX_TRY_VOID(confirm_protected_context(session, action.yes, fmt::format("Start a build of {}", facet)));
    const PortalClient client = PELOX_TRY(session_client(session));
    const nlohmann::json created = PELOX_TRY(session_block_on([&] {
        return actions_start_build(client, facet, image_selections(branches), branches.default_branch, build.platform);
    }));

    const auto version = json_path_str(created, "spec.version");
    // Prints "?" in place of the version when the created record has no spec.version.
    write_stderr_line(
        fmt::format("build/{} created ({})", created_record_name(created), version ? *version : std::string_view("?")));
    // A wait, when asked for, lasts until the job reaches the "Succeeded" phase.
    return create_action_and_wait(client, ActionKind::Build, created, format, wait_timeout, "Succeeded");
}

CliStatus run_build(const Cli& cli, const BuildArgs& args) {
    return cmd_build(cli, args.facet, args.build_flags, args.wait_flags, args.action_flags);
}

}  // namespace pelox
