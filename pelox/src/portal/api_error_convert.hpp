// Portal failures as command errors: the one place where an ApiError gets its
// exit code and hint.
#pragma once

#include "api_error.hpp"
#include "cli/cli_error.hpp"

namespace pelox {

// Which part of the portal a call went to; Key Vault calls get their own
// hint when forbidden.
enum class CallArea {
    Portal,
    KeyVault,
};

// Message "{message} (request id {id})"; exit code and hint by kind (and by
// area for Forbidden).
CliError cli_error_from_api_error(ApiError error, CallArea area = CallArea::Portal);

}  // namespace pelox
