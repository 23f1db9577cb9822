// The credential-store entry of one context: the Secret Service item of the
// service "pelox" and the user equal to the context name, labelled
// "{context}.pelox". The limits are checked before the store is called.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "session/config_error.hpp"

namespace pelox {

inline constexpr const char* kCredentialService = "pelox";
inline constexpr std::size_t kCredentialUserLimit = 513;    // bytes of UTF-8
inline constexpr std::size_t kCredentialTokenLimit = 1280;  // UTF-16 code units

struct KeyringEntry {
    std::string user;   // the context name
    std::string label;  // "{context}.pelox"
};

enum class KeyringFailureKind : std::uint8_t {
    NoEntry,
    NoStorageAccess,
    PlatformFailure,
    BadEncoding,
    TooLong,
};

struct KeyringFailure {
    KeyringFailureKind kind = KeyringFailureKind::PlatformFailure;
    std::string text;  // as ConfigError Keyring carries it
};

// Fails (ConfigError Keyring) only for a context name over 513 bytes.
ConfigResult<KeyringEntry> keyring_entry_new(const std::string& context);

Result<void, KeyringFailure> store_token(const KeyringEntry& entry, const std::string& token);
Result<std::string, KeyringFailure> read_token(const KeyringEntry& entry);
Result<void, KeyringFailure> erase_token(const KeyringEntry& entry);

// The context's stored token, nothing when there is no entry, or ConfigError Keyring.
ConfigResult<std::optional<std::string>> keyring_get_token(const std::string& context);

}  // namespace pelox
