// Portal failures as command errors: the one place where an ApiError gets its
// exit code and hint.
#pragma once

#include "api_error.hpp"
#include "cli_error.hpp"

namespace pelox {

// Message "{message} (request id {id})"; exit code and hint by kind.
CliError api_error_to_cli_error(ApiError error);

// The same conversion, for a failed portal result passed straight up.
CliError cli_error_from_api_error(ApiError error);

// The conversion for Key Vault calls: Forbidden gets the Key Vault hint.
CliError vault_api_error_to_cli_error(ApiError error);

}  // namespace pelox
