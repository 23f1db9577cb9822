// The operating system's secret store on Linux: the freedesktop Secret
// Service, through libsecret. One item per (service, user) pair; the secret
// is UTF-8 text. No operation ever waits on an interactive prompt: a store
// that would need one (a locked collection, no default collection) counts as
// not reachable.
#pragma once

#include <cstdint>
#include <string>

#include "result.hpp"

namespace pelox {

enum class SecretFailureKind : std::uint8_t {
    NoEntry,          // no item for the service and user
    NoStorageAccess,  // no session bus, no Secret Service, or it is locked
    PlatformFailure,  // any other failure of the store
    BadEncoding,      // the stored secret is not UTF-8
};

struct SecretFailure {
    SecretFailureKind kind = SecretFailureKind::PlatformFailure;
    std::string message;  // the platform's own text, when it gave one
};

Result<std::string, SecretFailure> platform_secret_read(const std::string& service, const std::string& user);
Result<void, SecretFailure> platform_secret_write(const std::string& service, const std::string& user,
                                                  const std::string& label, const std::string& secret);
Result<void, SecretFailure> platform_secret_erase(const std::string& service, const std::string& user);

}  // namespace pelox
