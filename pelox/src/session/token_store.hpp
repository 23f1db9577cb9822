// Where stored tokens live (PELOX_CREDENTIAL_STORE), and the resolution of a
// command's token: PELOX_TOKEN, else the context's stored token.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/cli_error.hpp"
#include "session/config_error.hpp"
#include "session/session.hpp"

namespace pelox {

enum class CredentialStoreMode : std::uint8_t {
    Auto = 0,     // the credential store first, then the credentials file
    Keyring = 1,  // only the credential store
    File = 2,     // only the credentials file
};

struct TokenStore {
    std::filesystem::path config_dir;
    CredentialStoreMode mode = CredentialStoreMode::Auto;
};

enum class TokenSource : std::uint8_t {
    Env = 0,      // PELOX_TOKEN
    Keyring = 1,  // the credential store
    File = 2,     // the credentials file
};

struct ResolvedToken {
    std::string token;
    TokenSource source = TokenSource::Env;
};

// Reads PELOX_CREDENTIAL_STORE: unset, blank or "auto" -> Auto; "keyring";
// "file" (trimmed, case-sensitive); anything else is ConfigError Invalid.
ConfigResult<CredentialStoreMode> credential_store_mode_from_env();

CliResult<TokenStore> open_token_store(const Session& session);

struct ForgottenToken {
    bool removed = false;  // a token was removed from some store
    // Auto mode only: why the OS keyring could not be asked (locked, no
    // session bus); a token stored there may remain.
    std::optional<std::string> keyring_unreachable;
};

// Removes the context's token from the stores the mode allows.
ConfigResult<ForgottenToken> forget_stored_token(const TokenStore& store, const std::string& context);

// "warning: the OS keyring could not be reached; a token stored there may
// remain: {detail}" and a line end, or nothing when the keyring was reached.
std::string keyring_unreachable_warning(const ForgottenToken& forgotten);

// PELOX_TOKEN (trimmed, when not blank), else for a session with a context
// name the stored token as the mode says; nothing when there is none.
CliResult<std::optional<ResolvedToken>> resolve_token(const Session& session);

// resolve_token, failing with exit 5 "not logged in" and a log-in hint.
CliResult<ResolvedToken> require_token(const Session& session);

}  // namespace pelox
