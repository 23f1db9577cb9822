// The failure of the configuration and token layer.
#pragma once

#include <cstdint>
#include <string>

#include "result.hpp"

namespace pelox {

enum class ConfigErrorKind : std::uint8_t {
    Read,         // a file exists but cannot be read, or is not UTF-8
    Write,        // a file cannot be written, replaced or deleted
    Invalid,      // a file or setting does not hold what it must
    NoConfigDir,  // no configuration directory can be found
    Keyring,      // the operating system's credential store failed
};

struct ConfigError {
    ConfigErrorKind kind = ConfigErrorKind::Invalid;
    // Read/Write: the display text of the path; Invalid: what was invalid
    // (a path's text or a setting's name); empty otherwise.
    std::string subject;
    // Read/Write: the system's error text; Invalid: the detail;
    // Keyring: the credential store's failure text; empty otherwise.
    std::string detail;
};

template <class T>
using ConfigResult = Result<T, ConfigError>;
using ConfigStatus = Result<void, ConfigError>;

ConfigError config_error_read(std::string path, std::string error);
ConfigError config_error_write(std::string path, std::string error);
ConfigError config_error_invalid(std::string what, std::string detail);
ConfigError config_error_no_config_dir();
ConfigError config_error_keyring(std::string detail);

// The operating system's text for an errno value.
std::string system_error_text(int errno_value);

}  // namespace pelox
