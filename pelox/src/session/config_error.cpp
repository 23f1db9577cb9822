/*
 * Builds ConfigError values of each kind by moving the given strings into subject and detail, and
 * turns an errno value into the system's message followed by its number. NoConfigDir carries no
 * text, and Keyring keeps only its detail.
 */
#include "session/config_error.hpp"

#include <system_error>

namespace pelox {

ConfigError config_error_read(std::string path, std::string error) {
    return ConfigError{ConfigErrorKind::Read, std::move(path), std::move(error)};
}

ConfigError config_error_write(std::string path, std::string error) {
    return ConfigError{ConfigErrorKind::Write, std::move(path), std::move(error)};
}

ConfigError config_error_invalid(std::string what, std::string detail) {
    return ConfigError{ConfigErrorKind::Invalid, std::move(what), std::move(detail)};
}

ConfigError config_error_no_config_dir() { return ConfigError{ConfigErrorKind::NoConfigDir, {}, {}}; }

ConfigError config_error_keyring(std::string detail) {
    return ConfigError{ConfigErrorKind::Keyring, {}, std::move(detail)};
}

// For errno 2 on Linux, the text is the system's message for that value followed by " (os error
// 2)".
std::string system_error_text(int errno_value) {
    return std::error_code(errno_value, std::system_category()).message() + " (os error " +
           std::to_string(errno_value) + ")";
}

}  // namespace pelox
