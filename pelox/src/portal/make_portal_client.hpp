// Building the portal client of a command, with its failures as command
// errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/cli_error.hpp"
#include "portal_client.hpp"

namespace pelox {

// The client for the server text and token; an unusable server text (or
// HTTP that cannot be set up) fails with exit code 2 and the message
// "{message} (request id {id})".
CliResult<PortalClient> make_portal_client(std::uint8_t verbosity, const std::string& server,
                                           const std::optional<std::string>& token);

}  // namespace pelox
