// The signed-in user as one portal step of a command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/cli_error.hpp"
#include "me.hpp"

namespace pelox {

// Builds a client for the server and token (a fresh request id per call),
// reads GET /user-api/user/me on a fresh runtime and converts a portal
// failure with cli_error_from_api_error. A server the client refuses fails
// before any runtime exists.
CliResult<Me> fetch_me(std::uint8_t verbosity, const std::string& server, const std::optional<std::string>& token);

}  // namespace pelox
