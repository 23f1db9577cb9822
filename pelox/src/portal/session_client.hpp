// The portal client of a command, and the question asked before a change in a
// protected context.
#pragma once

#include <string>

#include "cli/cli_error.hpp"
#include "portal_client.hpp"
#include "session/session.hpp"

namespace pelox {

// Server, then token, then the client; each failure returned as it is.
CliResult<PortalClient> session_client(const Session& session);

// Succeeds at once without a selected context, for an unprotected one, or
// with --yes; otherwise asks "Context '{}' is protected. {}? [y/N] " on a
// terminal and refuses without one.
CliStatus confirm_protected_context(const Session& session, bool yes, const std::string& action);

}  // namespace pelox
