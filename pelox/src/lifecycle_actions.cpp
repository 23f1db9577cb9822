// The build, release and deploy commands: flag checks, the protected-context
// question, the portal action, the "created" line, and the record printed or
// waited for.
#include <fmt/format.h>

#include "api_error_convert.hpp"
#include "console.hpp"
#include "git_checks.hpp"
#include "kinds_json.hpp"
#include "lifecycle.hpp"
#include "session.hpp"
#include "session_block_on.hpp"
#include "session_block_on_ops.hpp"
#include "session_client.hpp"
#include "terminal_text.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

const char* action_row_word(ActionKind kind) {
    switch (kind) {
        case ActionKind::Build: return "builds";
        case ActionKind::Deployment: return "deployments";
        case ActionKind::Release: return "releases";
    }
    return "builds";
}

// metadata.name, or "?".
std::string record_name(const json& record) {
    const auto name = json_path_str(record, "metadata.name");
    return std::string(name ? *name : std::string_view("?"));
}

std::vector<ImageSelection> image_selections(const BranchChoice& choice) {
    std::vector<ImageSelection> selections;
    for (const auto& [image, branch] : choice.image_branches) selections.push_back(ImageSelection{image, branch});
    return selections;
}

}  // namespace

CliStatus create_action_and_wait(const PortalClient& client, ActionKind kind, const json& record,
                                 const OutputFormat& format, std::optional<std::chrono::seconds> wait_timeout,
                                 const std::string& wanted_phase) {
    if (kind != ActionKind::Release && wait_timeout) {
        const auto id = json_metadata_id(record);
        if (!id) return Err{cli_error_new(ExitCode::Unexpected, "the created record has no id")};
        const bool is_build = kind == ActionKind::Build;
        std::optional<std::string> facet;
        if (const auto name = json_path_str(record, "metadata.facet")) facet = std::string(*name);

        WaitSpec spec;
        spec.timeout = *wait_timeout;
        spec.intervals = wait_poll_intervals();
        spec.wanted_phase = wanted_phase;
        spec.job = JobRef{is_build ? JobKind::Build : JobKind::Deployment, *id, std::move(facet)};
        return wait_for_job(client, spec, format);
    }
    return print_records(*find_kind_row(action_row_word(kind)), std::span(&record, 1), format, true);
}

CliStatus cmd_build(const Cli& cli, const std::string& facet, const BuildFlags& build, const WaitFlags& wait,
                    const ActionFlags& action) {
    const OutputFormat format = PELOX_TRY(parse_output_format(action.output));
    const auto wait_timeout = PELOX_TRY(wait_flag_timeout(wait, "30m"));
    const Session session = PELOX_TRY(load_session(cli.globals));
    BranchChoice branches = PELOX_TRY(parse_build_branches(build.branch));

    const CheckoutState checkout = current_checkout_state();
    if (!branches.default_branch && branches.image_branches.empty()) {
        if (!checkout.is_checkout || !checkout.branch) {
            return Err{cli_error_usage("no branch: pass --branch (or run inside a git checkout on a branch)")};
        }
        branches.default_branch = checkout.branch;
        write_stderr_line(fmt::format("Building branch '{}' of the current checkout.", *checkout.branch));
    }
    PELOX_TRY_VOID(git_push_checks(checkout, branches, build.allow_unpushed));

    PELOX_TRY_VOID(confirm_protected_context(session, action.yes, fmt::format("Start a build of {}", facet)));
    const PortalClient client = PELOX_TRY(session_client(session));
    const json created = PELOX_TRY(session_block_on([&] {
        return actions_start_build(client, facet, image_selections(branches), branches.default_branch, build.platform);
    }));

    const auto version = json_path_str(created, "spec.version");
    write_stderr_line(fmt::format("build/{} created ({})", record_name(created),
                             version ? *version : std::string_view("?")));
    return create_action_and_wait(client, ActionKind::Build, created, format, wait_timeout, "Succeeded");
}

CliStatus cmd_release(const Cli& cli, const std::string& facet, const std::string& build,
                      const ActionFlags& action) {
    const OutputFormat format = PELOX_TRY(parse_output_format(action.output));
    const Session session = PELOX_TRY(load_session(cli.globals));
    PELOX_TRY_VOID(confirm_protected_context(session, action.yes, fmt::format("Release {} of {}", build, facet)));
    const PortalClient client = PELOX_TRY(session_client(session));
    const CreatedRelease release = PELOX_TRY(session_block_on([&] {
        return actions_create_release(client, facet, build);
    }));

    if (release.is_new) {
        write_stderr_line(fmt::format("release/{} created", record_name(release.release)));
    } else {
        write_stderr_line(fmt::format("release/{} already exists (the portal releases every succeeded build)",
                                 record_name(release.release)));
    }
    return create_action_and_wait(client, ActionKind::Release, release.release, format, std::nullopt,
                                  "Succeeded");
}

CliStatus cmd_deploy(const Cli& cli, const std::string& facet, const std::string& release,
                     const std::string& target, const WaitFlags& wait, const ActionFlags& action) {
    const OutputFormat format = PELOX_TRY(parse_output_format(action.output));
    const auto wait_timeout = PELOX_TRY(wait_flag_timeout(wait, "15m"));
    const Session session = PELOX_TRY(load_session(cli.globals));
    PELOX_TRY_VOID(confirm_protected_context(session, action.yes,
                                             fmt::format("Deploy {} {} to {}", facet, release, target)));
    const PortalClient client = PELOX_TRY(session_client(session));
    const json created = PELOX_TRY(session_block_on_deploy(client, facet, release, target));

    const auto resolved = json_path_str(created, "spec.release");
    write_stderr_line(fmt::format("deployment/{} created ({} to {})", record_name(created),
                             resolved ? *resolved : std::string_view(release), target));
    return create_action_and_wait(client, ActionKind::Deployment, created, format, wait_timeout, "Succeeded");
}

}  // namespace pelox
