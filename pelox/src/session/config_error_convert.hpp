// Configuration and token-store failures as command errors.
#pragma once

#include "cli/cli_error.hpp"
#include "session/config_error.hpp"

namespace pelox {

// "cannot read {}: {}" (1), "cannot write {}: {}" (1), "{} is not valid: {}" (2),
// "no configuration directory: set PELOX_CONFIG_DIR or HOME" (1),
// "the keyring failed: {}" (1). No variant has a hint.
CliError config_error_to_cli_error(ConfigError error);

// A configuration step's result as a command result.
template <class T>
CliResult<T> map_config_error(ConfigResult<T> result) {
    if (!result.ok()) return Err{config_error_to_cli_error(std::move(result).error())};
    return std::move(result).value();
}

inline CliStatus map_config_error(ConfigStatus result) {
    if (!result.ok()) return Err{config_error_to_cli_error(std::move(result).error())};
    return {};
}

}  // namespace pelox
