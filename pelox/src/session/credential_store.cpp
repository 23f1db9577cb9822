/*
 * Wraps the platform secret store for per-context tokens. keyring_entry_new checks the name limit
 * and builds the entry, and store_token checks the token limit before writing. Platform failures
 * are rewritten into KeyringFailure kinds with their own texts. keyring_get_token combines these
 * for readers and turns a missing entry into an empty result.
 */
#include "session/credential_store.hpp"

#include <fmt/format.h>

#include "cli/unicode_text.hpp"
#include "platform/secret_store.hpp"

namespace pelox {

namespace {

std::string too_long(const char* attribute, std::size_t limit) {
    return fmt::format("Attribute '{}' is longer than platform limit of {} chars", attribute, limit);
}

// NoEntry and BadEncoding get fixed texts that drop the platform's message. NoStorageAccess and
// PlatformFailure keep that message after a prefix, and a value outside the enum also ends as
// PlatformFailure.
KeyringFailure from_platform(SecretFailure failure) {
    switch (failure.kind) {
        case SecretFailureKind::NoEntry:
            return {KeyringFailureKind::NoEntry, "No matching entry found in secure storage"};
        case SecretFailureKind::NoStorageAccess:
            return {KeyringFailureKind::NoStorageAccess,
                    fmt::format("Couldn't access platform secure storage: {}", failure.message)};
        case SecretFailureKind::BadEncoding: return {KeyringFailureKind::BadEncoding, "Data is not UTF-8 encoded"};
        case SecretFailureKind::PlatformFailure: break;
    }
    return {KeyringFailureKind::PlatformFailure, fmt::format("Platform secure storage failure: {}", failure.message)};
}

}  // namespace

ConfigResult<KeyringEntry> keyring_entry_new(const std::string& context) {
    // size() counts bytes, so a name of 300 two-byte characters (600 bytes) already fails.
    if (context.size() > kCredentialUserLimit) return Err{config_error_keyring(too_long("user", kCredentialUserLimit))};
    return KeyringEntry{context, context + "." + kCredentialService};
}

Result<void, KeyringFailure> store_token(const KeyringEntry& entry, const std::string& token) {
    // The limit counts UTF-16 code units, so a character outside the Basic Multilingual Plane
    // counts as two.
    if (utf16_length(token) > kCredentialTokenLimit)
        return Err{
            KeyringFailure{KeyringFailureKind::TooLong, too_long("password encoded as UTF-16", kCredentialTokenLimit)}};
    auto written = platform_secret_write(kCredentialService, entry.user, entry.label, token);
    if (!written.ok()) return Err{from_platform(std::move(written).error())};
    return {};
}

Result<std::string, KeyringFailure> read_token(const KeyringEntry& entry) {
    // Read and erase look the item up by service and user only; the label is used only when
    // storing.
    auto secret = platform_secret_read(kCredentialService, entry.user);
    if (!secret.ok()) return Err{from_platform(std::move(secret).error())};
    return std::move(secret).value();
}

Result<void, KeyringFailure> erase_token(const KeyringEntry& entry) {
    auto erased = platform_secret_erase(kCredentialService, entry.user);
    if (!erased.ok()) return Err{from_platform(std::move(erased).error())};
    return {};
}

ConfigResult<std::optional<std::string>> keyring_get_token(const std::string& context) {
    KeyringEntry entry = PELOX_TRY(keyring_entry_new(context));
    auto token = read_token(entry);
    if (token.ok()) return std::optional<std::string>{std::move(token).value()};
    if (token.error().kind == KeyringFailureKind::NoEntry) return std::optional<std::string>{};
    return Err{config_error_keyring(std::move(token).error().text)};
}

}  // namespace pelox
