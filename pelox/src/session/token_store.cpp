#include "session/token_store.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "cli/unicode_text.hpp"
#include "session/config_error_convert.hpp"
#include "session/credential_store.hpp"
#include "session/credentials_file.hpp"

namespace pelox {

namespace {

// The variable's value when it is set and valid UTF-8; otherwise nothing.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !utf8_valid(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace

ConfigResult<CredentialStoreMode> credential_store_mode_from_env() {
    auto value = env_text("PELOX_CREDENTIAL_STORE");
    if (!value) return CredentialStoreMode::Auto;
    std::string mode(trim_unicode(*value));
    if (mode.empty() || mode == "auto") return CredentialStoreMode::Auto;
    if (mode == "keyring") return CredentialStoreMode::Keyring;
    if (mode == "file") return CredentialStoreMode::File;
    return Err{
        config_error_invalid("PELOX_CREDENTIAL_STORE", fmt::format("'{}' is not one of auto, keyring, file", mode))};
}

CliResult<TokenStore> open_token_store(const Session& session) {
    TokenStore store;
    store.config_dir = session.config_dir;
    store.mode = PELOX_TRY(map_config_error(credential_store_mode_from_env()));
    return store;
}

ConfigResult<ForgottenToken> forget_stored_token(const TokenStore& store, const std::string& context) {
    ForgottenToken forgotten;
    bool removed_from_keyring = false;
    if (store.mode != CredentialStoreMode::File) {
        auto entry = keyring_entry_new(context);
        if (!entry.ok()) {
            if (store.mode == CredentialStoreMode::Keyring) return Err{std::move(entry).error()};
        } else {
            auto erased = erase_token(*entry);
            if (erased.ok()) {
                removed_from_keyring = true;
            } else if (erased.error().kind != KeyringFailureKind::NoEntry) {
                if (store.mode == CredentialStoreMode::Keyring) {
                    return Err{config_error_keyring(std::move(erased).error().text)};
                }
                forgotten.keyring_unreachable = std::move(erased).error().text;
            }
        }
    }
    const bool removed_from_file = PELOX_TRY(remove_token_from_file(store.config_dir, context));
    forgotten.removed = removed_from_keyring || removed_from_file;
    return forgotten;
}

std::string keyring_unreachable_warning(const ForgottenToken& forgotten) {
    if (!forgotten.keyring_unreachable) return {};
    return fmt::format("warning: the OS keyring could not be reached; a token stored there may remain: {}\n",
                       *forgotten.keyring_unreachable);
}

CliResult<std::optional<ResolvedToken>> resolve_token(const Session& session) {
    if (auto env = env_text("PELOX_TOKEN")) {
        std::string token(trim_unicode(*env));
        if (!token.empty()) return std::optional<ResolvedToken>{ResolvedToken{std::move(token), TokenSource::Env}};
    }
    if (!session.context) return std::optional<ResolvedToken>{};
    const std::string& context = *session.context;
    TokenStore store = PELOX_TRY(open_token_store(session));

    if (store.mode != CredentialStoreMode::File) {
        auto token = keyring_get_token(context);
        if (token.ok() && *token)
            return std::optional<ResolvedToken>{ResolvedToken{std::move(**token), TokenSource::Keyring}};
        if (store.mode == CredentialStoreMode::Keyring) {
            if (!token.ok()) return Err{config_error_to_cli_error(std::move(token).error())};
            return std::optional<ResolvedToken>{};
        }
        // Auto: a missing entry or an unreachable store falls through to the file.
    }

    CredentialsFile file = PELOX_TRY(map_config_error(load_credentials(store.config_dir)));
    auto found = file.tokens.find(context);
    if (found == file.tokens.end()) return std::optional<ResolvedToken>{};
    return std::optional<ResolvedToken>{ResolvedToken{found->second, TokenSource::File}};
}

CliResult<ResolvedToken> require_token(const Session& session) {
    auto token = PELOX_TRY(resolve_token(session));
    if (token) return std::move(*token);
    CliError error = cli_error_new(ExitCode::Denied, "not logged in");
    if (session.context)
        return Err{cli_error_with_hint(
            std::move(error),
            fmt::format("run `pelox auth login --with-token` for context '{}', or set PELOX_TOKEN", *session.context))};
    return Err{cli_error_with_hint(
        std::move(error), "run `pelox auth login --server <URL> --with-token`, or set PELOX_SERVER and PELOX_TOKEN")};
}

}  // namespace pelox
