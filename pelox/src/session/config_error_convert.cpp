/*
 * Maps each configuration failure kind to a command error with an exit code and a message. Invalid
 * becomes a usage error, and every other kind becomes an unexpected one.
 */
#include "session/config_error_convert.hpp"

#include <fmt/format.h>

namespace pelox {

CliError config_error_to_cli_error(ConfigError error) {
    switch (error.kind) {
        case ConfigErrorKind::Read:
            return cli_error_new(ExitCode::Unexpected, fmt::format("cannot read {}: {}", error.subject, error.detail));
        case ConfigErrorKind::Write:
            return cli_error_new(ExitCode::Unexpected, fmt::format("cannot write {}: {}", error.subject, error.detail));
        case ConfigErrorKind::Invalid:
            return cli_error_new(ExitCode::Usage, fmt::format("{} is not valid: {}", error.subject, error.detail));
        case ConfigErrorKind::NoConfigDir:
            return cli_error_new(ExitCode::Unexpected, "no configuration directory: set PELOX_CONFIG_DIR or HOME");
        case ConfigErrorKind::Keyring:
            return cli_error_new(ExitCode::Unexpected, fmt::format("the keyring failed: {}", error.detail));
    }
    // Reached only when kind holds a value outside the enum's named members, because every named
    // case returns.
    return cli_error_new(ExitCode::Unexpected, "unknown configuration error");
}

}  // namespace pelox
