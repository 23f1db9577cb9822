#include "portal/api_error_convert.hpp"

namespace pelox {

namespace {

constexpr const char* kForbiddenHint =
    "the token's scope or your role does not allow this; a read token needs api:write for changes";
constexpr const char* kUnauthenticatedHint =
    "log in again with `pelox auth login --with-token`; tokens come from IAM \u2192 Access tokens";
constexpr const char* kUnavailableHint = "check the server with `pelox config view` and try again later";
constexpr const char* kVaultForbiddenHint =
    "Key Vault calls need api:vault:read, api:vault:write or api:vault:reveal on the token "
    "(IAM \u2192 Access tokens \u2192 Key Vault access), and your role must allow the change";

}  // namespace

CliError cli_error_from_api_error(ApiError error, CallArea area) {
    CliError result = cli_error_new(ExitCode::Unexpected, api_error_display(error));
    switch (error.kind) {
        case ApiErrorKind::NotFound: result.exit_code = ExitCode::NotFound; break;
        case ApiErrorKind::Forbidden:
            result.exit_code = ExitCode::Denied;
            result.hint = area == CallArea::KeyVault ? kVaultForbiddenHint : kForbiddenHint;
            break;
        case ApiErrorKind::Unauthenticated:
            result.exit_code = ExitCode::Denied;
            result.hint = kUnauthenticatedHint;
            break;
        case ApiErrorKind::Conflict: result.exit_code = ExitCode::Conflict; break;
        case ApiErrorKind::Rejected: result.exit_code = ExitCode::Rejected; break;
        case ApiErrorKind::Unavailable:
        case ApiErrorKind::Transport:
            result.exit_code = ExitCode::Unavailable;
            result.hint = kUnavailableHint;
            break;
        case ApiErrorKind::BadInput: result.exit_code = ExitCode::Usage; break;
        case ApiErrorKind::Other: result.exit_code = ExitCode::Unexpected; break;
    }
    return result;
}

}  // namespace pelox
