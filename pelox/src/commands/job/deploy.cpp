// The `deploy` verb, also behind `create deployment`: a release deployed to a
// target, printed or waited for.
#include <fmt/format.h>

#include "commands/job/lifecycle.hpp"
#include "json_access.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "portal/session_block_on_ops.hpp"
#include "portal/session_client.hpp"
#include "program/verbs.hpp"
#include "session/session.hpp"

namespace pelox {

CliStatus cmd_deploy(const Cli& cli, const std::string& facet, const std::string& release, const std::string& target,
                     const WaitFlags& wait, const ActionFlags& action) {
    // Follows the same order as build: flags first (15m default wait), then the session, then the
    // protected-context prompt, and only then the client and the deploy request.
    const OutputFormat format = PELOX_TRY(parse_output_format(action.output));
    const auto wait_timeout = PELOX_TRY(wait_flag_timeout(wait, "15m"));
    const Session session = PELOX_TRY(load_session(cli.globals));
    PELOX_TRY_VOID(
        confirm_protected_context(session, action.yes, fmt::format("Deploy {} {} to {}", facet, release, target)));
    const PortalClient client = PELOX_TRY(session_client(session));
    const nlohmann::json created = PELOX_TRY(session_block_on_deploy(client, facet, release, target));

    // Reports the release from the portal's spec.release and falls back to the text the user gave
    // when that field is missing.
    const auto resolved = json_path_str(created, "spec.release");
    write_stderr_line(fmt::format("deployment/{} created ({} to {})", created_record_name(created),
                                  resolved ? *resolved : std::string_view(release), target));
    return create_action_and_wait(client, ActionKind::Deployment, created, format, wait_timeout, "Succeeded");
}

CliStatus run_deploy(const Cli& cli, const DeployArgs& args) {
    return cmd_deploy(cli, args.facet, args.release, args.target, args.wait_flags, args.action_flags);
}

}  // namespace pelox
