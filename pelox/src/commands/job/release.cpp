// The `release` verb, also behind `create release`: the release of a
// succeeded build.
#include <fmt/format.h>

#include "commands/job/lifecycle.hpp"
#include "json_access.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "portal/session_block_on.hpp"
#include "portal/session_client.hpp"
#include "program/verbs.hpp"
#include "session/session.hpp"

namespace pelox {

// The output format and the session are checked first, and the protected-context confirmation
// comes before the client is made, so a bad flag or a refused prompt stops the command before any
// portal call.
CliStatus cmd_release(const Cli& cli, const std::string& facet, const std::string& build, const ActionFlags& action) {
    const OutputFormat format = PELOX_TRY(parse_output_format(action.output));
    const Session session = PELOX_TRY(load_session(cli.globals));
    PELOX_TRY_VOID(confirm_protected_context(session, action.yes, fmt::format("Release {} of {}", build, facet)));
    const PortalClient client = PELOX_TRY(session_client(session));
    const CreatedRelease release =
        PELOX_TRY(session_block_on([&] { return actions_create_release(client, facet, build); }));

    // When is_new is false the portal already had a release of this build; the command still
    // succeeds and prints that existing record.
    if (release.is_new) {
        write_stderr_line(fmt::format("release/{} created", created_record_name(release.release)));
    } else {
        write_stderr_line(fmt::format("release/{} already exists (the portal releases every succeeded build)",
                                      created_record_name(release.release)));
    }
    // Passing no timeout means a release is never waited for; the created or existing record is
    // only printed.
    return create_action_and_wait(client, ActionKind::Release, release.release, format, std::nullopt, "Succeeded");
}

CliStatus run_release(const Cli& cli, const ReleaseArgs& args) {
    return cmd_release(cli, args.facet, args.build, args.action_flags);
}

}  // namespace pelox
